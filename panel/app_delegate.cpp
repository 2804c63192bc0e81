#include "panel/app_delegate.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFont>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "planning/open_todos.h"
#include "platform/host.h"
#include "source/project_source.h"
#include "store/clock.h"
#include "store/roots.h"

namespace {

// The content area, and frames given as x, y from its bottom-left corner, width, height; Qt
// measures y from the top.
constexpr int kPanelWidth = 430;
constexpr int kPanelHeight = 285;
QRect OVFrame(int x, int yFromBottom, int width, int height) {
  return QRect(x, kPanelHeight - yFromBottom - height, width, height);
}

// The to-do list's area below the described controls, for a source without a window.
constexpr int kTodoAreaHeight = 240;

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

// Runs a function when the watched window is closed.
class OVCloseWatcher : public QObject {
 public:
  OVCloseWatcher(QObject* parent, std::function<void()> onClose)
      : QObject(parent), onClose_(std::move(onClose)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) onClose_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onClose_;
};

}  // namespace

OVAppDelegate::OVAppDelegate(QObject* parent) : QObject(parent) {}

OVAppDelegate::~OVAppDelegate() = default;

void OVAppDelegate::applicationDidFinishLaunching() {
  store = std::make_unique<OVReviewStore>();
  store->faceShowsWalk();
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
    // A walk that could not start is not shown as one: the panel keeps the failure and what to
    // do, and offers only Stop.
    if (start) renderFailedStart(error);
  }
}

void OVAppDelegate::renderFailedStart(const OVStoreError& error) {
  currentProjectID.reset();
  titleLabel->setText(QStringLiteral("The review could not start"));
  detailLabel->setText(QStringLiteral("%1\n\nFix this, then start Orvanta again.")
                           .arg(error.message.empty()
                                    ? QStringLiteral("The operation could not be completed.")
                                    : OVQ(error.message)));
  for (QWidget* control : std::initializer_list<QWidget*>{intervalLabel, intervalPopup,
                                                          reviewButton, skipButton, undoButton}) {
    control->setEnabled(false);
  }
  renderTodos(Json::object());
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
  reviewButton = addButton(
      "reviewButton", QStringLiteral("Reviewed  ") + QString::fromUtf8(OVPlatformShortcutKeys()),
      OVFrame(22, 25, 130, 34), &OVAppDelegate::review);
  skipButton = addButton("skipButton", QStringLiteral("Skip"), OVFrame(160, 25, 80, 34),
                         &OVAppDelegate::skip);
  undoButton = addButton("undoButton", QStringLiteral("Undo"), OVFrame(248, 25, 80, 34),
                         &OVAppDelegate::undo);
  stopButton = addButton("stopButton", QStringLiteral("Stop"), OVFrame(336, 25, 72, 34),
                         &OVAppDelegate::stop);
  reviewButton->setDefault(true);
  // The platform's names for the keys can be wider than the button's fixed frame: its label's
  // font shrinks until the whole text fits, instead of being cut off.
  QFont reviewFont = reviewButton->font();
  const int room = reviewButton->width() - 16;
  while (QFontMetrics(reviewFont).horizontalAdvance(reviewButton->text()) > room &&
         reviewFont.pointSizeF() > 6.0) {
    reviewFont.setPointSizeF(reviewFont.pointSizeF() - 0.5);
  }
  reviewButton->setFont(reviewFont);

  // Return presses Reviewed wherever the focus is, as long as Reviewed can be pressed.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), panel.get());
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (reviewButton->isEnabled()) reviewButton->click();
    });
  }

  // A panel built before the store (as its tests do) renders like one of a windowed source.
  if (store && !store->sourceShowsProjectsItself()) buildTodoList();
  panel->installEventFilter(new OVCloseWatcher(panel.get(), [this] { releaseSourceView(); }));

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    panel->move(area.center() - QPoint(kPanelWidth / 2, panel->height() / 2));
  }
}

void OVAppDelegate::buildTodoList() {
  panel->setFixedSize(kPanelWidth, kPanelHeight + kTodoAreaHeight);
  todoArea = new QWidget(panel.get());
  todoArea->setObjectName(QStringLiteral("todoArea"));
  todoArea->setGeometry(0, kPanelHeight, kPanelWidth, kTodoAreaHeight);
  auto* layout = new QVBoxLayout(todoArea);
  layout->setContentsMargins(22, 4, 22, 16);

  unshowableLabel = OVPlainLabel(todoArea, "unshowableLabel");
  unshowableLabel->setWordWrap(true);
  unshowableLabel->hide();
  layout->addWidget(unshowableLabel);

  todoHeading = OVPlainLabel(todoArea, "todoHeading");
  layout->addWidget(todoHeading);

  todoList = new QListWidget(todoArea);
  todoList->setObjectName(QStringLiteral("todoList"));
  todoList->setAccessibleName(QStringLiteral("Open to-dos"));
  todoList->setWordWrap(true);
  todoList->setSelectionMode(QAbstractItemView::SingleSelection);
  todoHeading->setBuddy(todoList);
  layout->addWidget(todoList, 1);
}

void OVAppDelegate::renderTodos(const Json& current) {
  if (todoList == nullptr) return;
  todoList->clear();
  const std::string id = OVText(current, "id").value_or("");
  currentUnshowable = !id.empty() && !store->canShowProjectID(id);
  // Only while it applies, so that a screen reader never finds it otherwise.
  unshowableLabel->setText(
      currentUnshowable
          ? QStringLiteral("This project cannot be shown in %1: its name holds a character that a "
                           "context filter cannot carry. Its open to-dos are below; Reviewed "
                           "marks it.")
                .arg(OVQ(OVSourceDisplayName()))
          : QString());
  unshowableLabel->setVisible(currentUnshowable);
  std::vector<OVOpenTodo> todos;
  if (!id.empty()) {
    // The snapshot the walk's last scan stored: the list costs no extra read of the source.
    if (std::optional<Json> snapshot = store->loadSnapshot(nullptr)) {
      todos = OVOpenTodosInSnapshot(*snapshot, id, OVNow());
    }
  }
  if (id.empty()) {
    todoHeading->clear();
  } else if (todos.empty()) {
    todoHeading->setText(QStringLiteral("No open to-dos"));
  } else {
    todoHeading->setText(QStringLiteral("Open to-dos (%1):").arg(todos.size()));
  }
  for (const OVOpenTodo& todo : todos) {
    todoList->addItem(OVQ(OVOpenTodoLine(todo)));
  }
}

void OVAppDelegate::releaseSourceView() {
  if (store) store->walkEnded();
}

void OVAppDelegate::render(const Json& response) {
  const Json* current = OVObject(response, "current");
  undoButton->setEnabled(true);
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
    renderTodos(*current);
    return;
  }
  currentProjectID.reset();
  renderTodos(Json::object());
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
  // The panel itself shows a project the source cannot: the check would refuse it every time.
  if (auto response = store->markCurrentVerifyingVisible(!currentUnshowable, &error)) {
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
