#include "launcher/launcher_delegate.h"

#include "launcher/hot_key.h"
#include "launcher/reminder_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

namespace OVLauncher {

QString applicationPath() {
  std::string exe(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
  std::string folder = ".";
  if (length > 0 && static_cast<size_t>(length) < exe.size()) {
    exe.resize(static_cast<size_t>(length));
    std::string::size_type slash = exe.rfind('/');
    if (slash != std::string::npos) folder = slash == 0 ? std::string() : exe.substr(0, slash);
  }
  return QFile::decodeName(QByteArray::fromStdString(folder + "/Orvanta"));
}

bool applicationExists(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

namespace {

// Whether the session bus has a service file that starts the panel.
bool busStartsThePanel(QDBusConnection& bus) {
  QDBusReply<QStringList> names = bus.interface()->activatableServiceNames();
  return names.isValid() && names.value().contains(QStringLiteral("com.pelmark.Orvanta"));
}

// The user's service manager's environment, when it runs on the bus (never started for this).
std::optional<QStringList> managerEnvironment(QDBusConnection& bus) {
  const QString manager = QStringLiteral("org.freedesktop.systemd1");
  QDBusReply<bool> running = bus.interface()->isServiceRegistered(manager);
  if (!running.isValid() || !running.value()) return std::nullopt;
  QDBusMessage get = QDBusMessage::createMethodCall(
      manager, QStringLiteral("/org/freedesktop/systemd1"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QStringLiteral("org.freedesktop.systemd1.Manager") << QStringLiteral("Environment");
  QDBusReply<QDBusVariant> value = bus.call(get, QDBus::Block, 5000);
  if (!value.isValid()) return std::nullopt;
  return value.value().variant().toStringList();
}

}  // namespace

QString startFailure(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  struct stat info {};
  if (::stat(file.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(file.constData(), X_OK) != 0) {
    return QStringLiteral("not an executable file");
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr || !busStartsThePanel(bus)) return {};
  // The bus starts the panel with the environment it was given at login and since: where the
  // service manager has no display, neither has the bus, as a rule, and the panel cannot start.
  std::optional<QStringList> environment = managerEnvironment(bus);
  if (!environment) return {};
  for (const QString& entry : *environment) {
    if (entry.startsWith(QLatin1String("DISPLAY=")) ||
        entry.startsWith(QLatin1String("WAYLAND_DISPLAY="))) {
      return {};
    }
  }
  return QStringLiteral("the session bus would start it without a display; run: %1")
      .arg(QLatin1String(kActivationFix));
}

static void writeLine(std::FILE* stream, const QString& line) {
  QByteArray bytes = line.toLocal8Bit();
  bytes.append('\n');
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

void printLine(const QString& line) {
  writeLine(stdout, line);
}

void printError(const QString& line) {
  writeLine(stderr, line);
}

QString toolTip(bool shortcutAvailable) {
  // Orvanta's own rule, repeated here because the launcher shares no code with it: "things"
  // is Things, anything else is this platform's default (an unknown value fails in Orvanta).
  const QByteArray chosen = qgetenv("ORVANTA_SOURCE");
  const QString source = chosen == "things"        ? QStringLiteral("Things")
                         : chosen == "taskwarrior" ? QStringLiteral("Taskwarrior")
                                                   : QString::fromLatin1(kDefaultSourceName);
  QString tip = QStringLiteral("Start or resume %1 project review").arg(source);
  if (!shortcutAvailable) tip += QStringLiteral(" (global shortcut unavailable)");
  return tip;
}

}  // namespace OVLauncher

using namespace OVLauncher;

namespace {
// Desktops start their trays late, or restart them: look for one twice a second for two
// minutes before going without the tray item (the shortcut works either way).
constexpr int kTrayRetryIntervalMs = 500;
constexpr int kTrayRetryAttempts = 240;
}  // namespace

OVLauncherDelegate::OVLauncherDelegate(QObject* parent) : QObject(parent) {}

OVLauncherDelegate::~OVLauncherDelegate() {
  applicationWillTerminate();
  // The tray item goes before the menu it points to.
  delete statusItem_;
}

void OVLauncherDelegate::applicationDidFinishLaunching() {
  // The tray item: the application icon (the installed theme icon, else the copy built in),
  // the tool tip, and a menu whose one entry is "Review"; a click on either opens Orvanta.
  QIcon icon = QIcon::fromTheme(QStringLiteral("com.pelmark.Orvanta"),
                                QIcon(QStringLiteral(":/icons/com.pelmark.Orvanta.svg")));
  statusItem_ = new QSystemTrayIcon(icon, this);
  statusItem_->setToolTip(toolTip(true));
  menu_ = std::make_unique<QMenu>(QString::fromLatin1(kTitle));
  QAction* review = menu_->addAction(QString::fromLatin1(kTitle));
  connect(review, &QAction::triggered, this, &OVLauncherDelegate::openReview);
  statusItem_->setContextMenu(menu_.get());
  connect(statusItem_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) openReview();
          });
  showStatusItemWhenTrayAppears();

  registerReviewHotKey();
  // Reminders from the daily check, when no other launcher takes them already.
  reminders_ = new OVReminderService(this);
  connect(reminders_, &OVReminderService::reviewRequested, this,
          &OVLauncherDelegate::openReviewFromReminder);
  reminders_->start();
  printLine(QStringLiteral("Orvanta menu bar launcher running"));
}

void OVLauncherDelegate::showStatusItemWhenTrayAppears() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    statusItem_->show();
    return;
  }
  // Showing the item before a tray exists would mark it visible without placing it anywhere,
  // and a later show() would then do nothing: wait for the tray instead.
  trayRetry_ = new QTimer(this);
  trayRetry_->setInterval(kTrayRetryIntervalMs);
  connect(trayRetry_, &QTimer::timeout, this, [this] {
    ++trayAttempts_;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
      trayRetry_->stop();
      statusItem_->show();
    } else if (trayAttempts_ >= kTrayRetryAttempts) {
      trayRetry_->stop();
    }
  });
  trayRetry_->start();
}

void OVLauncherDelegate::registerReviewHotKey() {
  reviewHotKey_ = new OVGlobalHotKey(this);
  // The press is read by the hot key's own notifier; the work is queued on the main loop.
  connect(reviewHotKey_, &OVGlobalHotKey::pressed, this, &OVLauncherDelegate::markCurrentReview,
          Qt::QueuedConnection);
  int status = reviewHotKey_->registerHotKey();
  if (status == 0) {
    printLine(QStringLiteral("Global shortcut registered: %1").arg(QLatin1String(kShortcutName)));
    return;
  }
  printError(QStringLiteral("Could not register %1: %2")
                 .arg(QLatin1String(kShortcutName), reviewHotKey_->failureReason()));
  statusItem_->setToolTip(toolTip(false));
}

void OVLauncherDelegate::markCurrentReview() {
  // gio hands the URL to the desktop's handler for the scheme and returns once it is launched;
  // xdg-open where gio is missing. The URL is one argument, never seen by a shell.
  QString opener = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (!opener.isEmpty()) {
    deliverWith(opener);
    return;
  }
  opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (!opener.isEmpty()) {
    deliverWith(opener);
    return;
  }
  printError(QStringLiteral("Could not deliver %1").arg(QLatin1String(kMarkCurrentURL)));
}

namespace {

// "Could not deliver orvanta://mark-current", and why when the opener said that the session bus
// could not start the panel (a failed activation, or a panel that ended at once).
QString deliveryFailure(const QString& complaint) {
  QString text = QStringLiteral("Could not deliver %1").arg(QLatin1String(kMarkCurrentURL));
  // The bus's own words: gio passes on its message ("Process com.pelmark.Orvanta exited with
  // status 1"), other openers the error's name too.
  qsizetype at = -1;
  for (const char* mark : {"org.freedesktop.DBus.Error.Spawn.", "Process com.pelmark.Orvanta ",
                           "Failed to execute program"}) {
    at = complaint.indexOf(QLatin1String(mark));
    if (at >= 0) break;
  }
  if (at < 0) return text;
  const QString cause = complaint.mid(at).section(QLatin1Char('\n'), 0, 0).trimmed();
  return text + QStringLiteral(
                    ": the session bus could not start Orvanta (%1); if the bus lacks "
                    "the desktop's display, run: %2")
                    .arg(cause, QLatin1String(kActivationFix));
}

}  // namespace

void OVLauncherDelegate::deliverWith(const QString& opener) {
  auto* process = new QProcess(this);
  QStringList arguments;
  if (opener.endsWith(QStringLiteral("/gio"))) arguments << QStringLiteral("open");
  arguments << QString::fromLatin1(kMarkCurrentURL);
  process->setProgram(opener);
  process->setArguments(arguments);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  // The opener's complaint is read from a file rather than a pipe: an application it starts
  // inherits the stream and may outlive us.
  auto* complaint = new QTemporaryFile(process);
  if (complaint->open()) {
    process->setStandardErrorFile(complaint->fileName());
  } else {
    process->setStandardErrorFile(QProcess::nullDevice());
  }
  // Waited for without blocking the main loop: exit status 0 is delivered, anything else (or
  // no start at all) is refused. Nothing is retried.
  connect(process, &QProcess::finished, this,
          [process, complaint](int exitCode, QProcess::ExitStatus exitStatus) {
            if (exitStatus != QProcess::NormalExit || exitCode != 0) {
              printError(deliveryFailure(QString::fromLocal8Bit(complaint->readAll())));
            }
            process->deleteLater();
          });
  connect(process, &QProcess::errorOccurred, this, [process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      printError(QStringLiteral("Could not deliver %1").arg(QLatin1String(kMarkCurrentURL)));
      process->deleteLater();
    }
  });
  process->start();
}

void OVLauncherDelegate::openReview() {
  launchOrvanta(QStringLiteral("Review menu clicked; opening Orvanta"));
}

void OVLauncherDelegate::openReviewFromReminder() {
  launchOrvanta(QStringLiteral("Review now clicked; opening Orvanta"));
}

void OVLauncherDelegate::launchOrvanta(const QString& message) {
  QString path = applicationPath();
  if (!applicationExists(path)) {
    printError(QStringLiteral("Orvanta app is missing: %1").arg(path));
    return;
  }
  printLine(message);
  // Detached and not waited for; it inherits the standard streams and the environment. A
  // running panel turns this start into a reopen (its single-instance rule).
  QProcess process;
  process.setProgram(path);
  process.setArguments({});
  if (!process.startDetached()) {
    printError(QStringLiteral("Could not launch Orvanta: %1").arg(process.errorString()));
  }
}

void OVLauncherDelegate::applicationWillTerminate() {
  if (trayRetry_ != nullptr) trayRetry_->stop();
  if (reviewHotKey_ != nullptr) reviewHotKey_->unregisterHotKey();
  if (statusItem_ != nullptr) statusItem_->hide();
}
