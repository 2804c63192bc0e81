#include "panel/app_delegate.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFont>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "store/roots.h"

namespace {

// The content area, and frames given as x, y from its bottom-left corner, width, height; Qt
// measures y from the top.
constexpr int kPanelWidth = 430;
constexpr int kPanelHeight = 285;
QRect OVFrame(int x, int yFromBottom, int width, int height) {
  return QRect(x, kPanelHeight - yFromBottom - height, width, height);
}

constexpr int64_t kIntervalChoices[] = {2, 3, 7, 14, 30, 60, 90};

// A sync tool delivers many files in a burst: the session is re-read once no file has arrived
// for this long, so that 10,000 files cost one re-read.
constexpr int kLogSettleMs = 1000;

QString OVQ(const std::string& text) {
  return QString::fromStdString(text);
}

// A label that shows its text as given: names and health texts come from Things and are never
// read as markup.
QLabel* OVPlainLabel(QWidget* parent, const char* objectName) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(objectName));
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

OVAppDelegate::OVAppDelegate(QObject* parent) : QObject(parent) {}

OVAppDelegate::~OVAppDelegate() = default;

void OVAppDelegate::applicationDidFinishLaunching() {
  store = std::make_unique<OVReviewStore>();
  // Desktop notifications need no permission on this platform: nothing to ask for.
  buildPanel();
  followSharedLog();
  if (pendingMarkCurrentURL) {
    pendingMarkCurrentURL = false;
    handleMarkCurrentURL();
  } else {
    startOrShow();
  }
}

void OVAppDelegate::applicationShouldHandleReopen() {
  startOrShow();
}

bool OVAppDelegate::isMarkCurrentURL(const QString& text) {
  QUrl url(text);
  if (!url.isValid()) return false;
  return url.scheme().toLower() == QLatin1String("orvanta") &&
         url.host().toLower() == QLatin1String("mark-current");
}

void OVAppDelegate::openURLs(const QStringList& urls) {
  for (const QString& url : urls) {
    if (!isMarkCurrentURL(url)) continue;
    if (launched()) {
      handleMarkCurrentURL();
    } else {
      pendingMarkCurrentURL = true;
    }
    return;
  }
}

void OVAppDelegate::handleMarkCurrentURL() {
  OVStoreError error;
  Json response = store->currentSessionItem(&error);
  if (!panel->isVisible()) {
    startOrShow();
  } else if (OVTruth(response, "active") && OVObject(response, "current") != nullptr) {
    review();
  } else {
    startOrShow();
  }
}

void OVAppDelegate::refreshAndStart(bool start) {
  OVStoreError error;
  std::optional<Json> response;
  if (start) {
    response = store->startSessionRefreshing(false, &error);
  } else {
    response = store->currentSessionItem(&error);
  }
  if (response) {
    render(*response);
  } else {
    showError(&error);
  }
}

void OVAppDelegate::startOrShow() {
  refreshAndStart(true);
  panel->show();
  panel->raise();
  panel->activateWindow();
}

void OVAppDelegate::externalChange() {
  QTimer::singleShot(0, this, [this] {
    if (launched()) refreshAndStart(false);
  });
}

void OVAppDelegate::followSharedLog() {
  logSettle = new QTimer(this);
  logSettle->setSingleShot(true);
  logSettle->setInterval(kLogSettleMs);
  connect(logSettle, &QTimer::timeout, this, [this] {
    if (launched()) refreshAndStart(false);
  });
  logWatcher = new QFileSystemWatcher(this);
  connect(logWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& path) {
    // A change in a stand-in ancestor may be the folder coming back, files and all.
    const bool inFolder = path == QString::fromStdString(OVEventsRoot());
    if (armLogWatch() || inFolder) logSettle->start();
  });
  armLogWatch();
}

bool OVAppDelegate::armLogWatch() {
  // One watch on the events folder (inotify through Qt) reports new, renamed and removed files
  // in it; files are not watched one by one. While the folder is missing (a sync tool's reset,
  // a shared root made later) its nearest existing ancestor is watched instead, so that the
  // folder's return is noticed: Qt drops the watch of a removed folder for good.
  const QString folder = QString::fromStdString(OVEventsRoot());
  auto watchOnly = [this](const QString& path) {
    const QStringList others = logWatcher->directories();
    if (!others.contains(path) && !logWatcher->addPath(path)) return false;
    for (const QString& other : others) {
      if (other != path) logWatcher->removePath(other);
    }
    return true;
  };
  if (watchOnly(folder)) return true;
  for (QString dir = folder;;) {
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent == dir) break;
    dir = parent;
    if (QFileInfo(dir).isDir() && watchOnly(dir)) break;
  }
  // The folder may have come back between the failed watch and the ancestor's.
  return watchOnly(folder);
}

void OVAppDelegate::buildPanel() {
  panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint |
                                                 Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                 Qt::WindowCloseButtonHint);
  panel->setObjectName(QStringLiteral("panel"));
  panel->setWindowTitle(QStringLiteral("Orvanta"));
  panel->setAccessibleName(QStringLiteral("Orvanta"));
  // A tool window would otherwise hide whenever another application is active.
  panel->setAttribute(Qt::WA_MacAlwaysShowToolWindow);
  panel->setFixedSize(kPanelWidth, kPanelHeight);

  titleLabel = OVPlainLabel(panel.get(), "titleLabel");
  titleLabel->setGeometry(OVFrame(22, 228, 386, 28));
  QFont titleFont = titleLabel->font();
  titleFont.setPointSize(18);
  titleFont.setBold(true);
  titleLabel->setFont(titleFont);

  detailLabel = OVPlainLabel(panel.get(), "detailLabel");
  detailLabel->setGeometry(OVFrame(22, 112, 386, 105));
  detailLabel->setWordWrap(true);
  detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  intervalLabel = OVPlainLabel(panel.get(), "intervalLabel");
  intervalLabel->setGeometry(OVFrame(22, 76, 120, 22));
  intervalLabel->setText(QStringLiteral("Review again every:"));

  intervalPopup = new QComboBox(panel.get());
  intervalPopup->setObjectName(QStringLiteral("intervalPopup"));
  intervalPopup->setGeometry(OVFrame(144, 71, 112, 30));
  for (int64_t days : kIntervalChoices) {
    intervalPopup->addItem(QStringLiteral("%1 days").arg(days),
                           QVariant::fromValue<qlonglong>(days));
  }
  // A combo box is announced by its current item; the buddy relation lets a screen reader
  // announce the label with it.
  intervalLabel->setBuddy(intervalPopup);
  connect(intervalPopup, &QComboBox::activated, this, &OVAppDelegate::intervalChanged);

  auto addButton = [this](const char* objectName, const QString& title, QRect frame,
                          void (OVAppDelegate::*action)()) {
    auto* button = new QPushButton(title, panel.get());
    button->setObjectName(QLatin1String(objectName));
    button->setGeometry(frame);
    connect(button, &QPushButton::clicked, this, action);
    return button;
  };
  reviewButton = addButton("reviewButton", QStringLiteral("Reviewed  \u2325\u2318R"),
                           OVFrame(22, 25, 130, 34), &OVAppDelegate::review);
  skipButton = addButton("skipButton", QStringLiteral("Skip"), OVFrame(160, 25, 80, 34),
                         &OVAppDelegate::skip);
  undoButton = addButton("undoButton", QStringLiteral("Undo"), OVFrame(248, 25, 80, 34),
                         &OVAppDelegate::undo);
  stopButton = addButton("stopButton", QStringLiteral("Stop"), OVFrame(336, 25, 72, 34),
                         &OVAppDelegate::stop);
  reviewButton->setDefault(true);

  // Return presses Reviewed wherever the focus is, as long as Reviewed can be pressed.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), panel.get());
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (reviewButton->isEnabled()) reviewButton->click();
    });
  }

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    panel->move(area.center() - QPoint(kPanelWidth / 2, kPanelHeight / 2));
  }
}

void OVAppDelegate::render(const Json& response) {
  const Json* current = OVObject(response, "current");
  if (OVTruth(response, "active") && current != nullptr) {
    currentProjectID = OVText(*current, "id");
    currentIntervalDays = OVInteger(*current, "interval_days");
    if (currentIntervalDays == 0) currentIntervalDays = 7;
    reviewButton->setEnabled(true);
    skipButton->setEnabled(true);
    intervalLabel->setEnabled(true);
    intervalPopup->setEnabled(true);
    titleLabel->setText(OVQ(OVText(*current, "name").value_or("Untitled Project")));

    const int64_t remaining = OVInteger(response, "remaining");
    QString remainingText = QStringLiteral("%1 project%2 remaining")
                                .arg(remaining)
                                .arg(remaining == 1 ? QString() : QStringLiteral("s"));
    QStringList health;
    if (const Json* list = OVList(*current, "health")) {
      for (const Json& signal : *list) {
        if (signal.is_string()) health << OVQ(signal.get<std::string>());
      }
    }
    if (health.isEmpty()) {
      detailLabel->setText(remainingText);
    } else {
      detailLabel->setText(QStringLiteral("%1\n\n\u2022 %2")
                               .arg(remainingText, health.join(QStringLiteral("\n\u2022 "))));
    }

    rendering = true;
    int found = -1;
    for (int index = 0; index < intervalPopup->count(); ++index) {
      if (intervalPopup->itemData(index).toLongLong() == currentIntervalDays) {
        found = index;
        break;
      }
    }
    if (found < 0) {
      intervalPopup->addItem(QStringLiteral("%1 days").arg(currentIntervalDays),
                             QVariant::fromValue<qlonglong>(currentIntervalDays));
      found = intervalPopup->count() - 1;
    }
    intervalPopup->setCurrentIndex(found);
    rendering = false;
    return;
  }
  currentProjectID.reset();
  titleLabel->setText(QStringLiteral("Review complete"));
  detailLabel->setText(QStringLiteral("No projects remain in this review session."));
  intervalLabel->setEnabled(false);
  intervalPopup->setEnabled(false);
  reviewButton->setEnabled(false);
  skipButton->setEnabled(false);
}

void OVAppDelegate::showError(const OVStoreError* error) {
  QString message = error != nullptr && !error->message.empty()
                        ? OVQ(error->message)
                        : QStringLiteral("The operation could not be completed.");
  QMessageBox box(panel.get());
  box.setObjectName(QStringLiteral("errorAlert"));
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(QStringLiteral("Orvanta"));
  box.setTextFormat(Qt::PlainText);
  box.setText(QStringLiteral("Orvanta"));
  box.setInformativeText(message);
  // The message may carry text from Things or a script: never markup.
  if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    informative->setTextFormat(Qt::PlainText);
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

void OVAppDelegate::intervalChanged() {
  if (rendering) return;
  if (!currentProjectID || currentProjectID->empty()) return;
  const int64_t days = intervalPopup->currentData().toLongLong();
  if (days <= 0 || days == currentIntervalDays) return;
  OVStoreError error;
  if (store->setInterval(days, *currentProjectID, std::string("Changed during project review."),
                         std::string("review_window"), &error)) {
    currentIntervalDays = days;
    return;
  }
  showError(&error);
  refreshAndStart(false);
}

void OVAppDelegate::review() {
  OVStoreError error;
  if (auto response = store->markCurrentVerifyingVisible(true, &error)) {
    render(*response);
  } else {
    showError(&error);
  }
}

void OVAppDelegate::skip() {
  OVStoreError error;
  if (auto response = store->skipCurrent(&error)) {
    render(*response);
  } else {
    showError(&error);
  }
}

void OVAppDelegate::undo() {
  OVStoreError error;
  if (auto response = store->undoLastReview(&error)) {
    render(*response);
  } else {
    showError(&error);
  }
}

void OVAppDelegate::stop() {
  OVStoreError error;
  if (store->stopSession(&error)) {
    emit terminateRequested();
  } else {
    showError(&error);
  }
}
