#include "launcher/launcher_delegate.h"

#include "launcher/hot_key.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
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

void OVLauncherDelegate::deliverWith(const QString& opener) {
  auto* process = new QProcess(this);
  QStringList arguments;
  if (opener.endsWith(QStringLiteral("/gio"))) arguments << QStringLiteral("open");
  arguments << QString::fromLatin1(kMarkCurrentURL);
  process->setProgram(opener);
  process->setArguments(arguments);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // Waited for without blocking the main loop: exit status 0 is delivered, anything else (or
  // no start at all) is refused. Nothing is retried.
  connect(
      process, &QProcess::finished, this, [process](int exitCode, QProcess::ExitStatus exitStatus) {
        if (exitStatus != QProcess::NormalExit || exitCode != 0) {
          printError(QStringLiteral("Could not deliver %1").arg(QLatin1String(kMarkCurrentURL)));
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
  QString path = applicationPath();
  if (!applicationExists(path)) {
    printError(QStringLiteral("Orvanta app is missing: %1").arg(path));
    return;
  }
  printLine(QStringLiteral("Review menu clicked; opening Orvanta"));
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
