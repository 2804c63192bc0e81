#include "panel/app_delegate.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "planning/open_todos.h"
#include "platform/host.h"
#include "platform/log_follower.h"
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
  walk = std::make_unique<OVWalk>(*store);
  store->faceShowsWalk();
  // Desktop notifications need no permission on this platform: nothing to ask for.
  buildPanel();
  followWalk();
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
  walk->reread();
  if (panel->isVisible() && walk->view().canReview) {
    review();
  } else {
    startOrShow();
  }
}

void OVAppDelegate::refreshAndStart(bool start) {
  if (!start) {
    walk->reread();
    drawView(walk->view());
    return;
  }
  OVStoreError error;
  if (walk->start(false, &error)) {
    drawView(walk->view());
    return;
  }
  showError(&error);
  // A walk that could not start is not shown as one: the panel keeps the failure and what to
  // do, and offers only Stop.
  renderFailedStart(error);
}

void OVAppDelegate::renderFailedStart(const OVStoreError& error) {
  currentProjectID.reset();
  titleLabel->setText(QStringLiteral("The review could not start"));
  detailLabel->setText(
      QStringLiteral("%1\n\nFix this, then start Orvanta again.").arg(OVQ(OVErrorText(&error))));
  for (QWidget* control : std::initializer_list<QWidget*>{intervalLabel, intervalPopup,
                                                          reviewButton, skipButton, undoButton}) {
    control->setEnabled(false);
  }
  renderTodos(OVWalkView());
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

void OVAppDelegate::followWalk() {
  follower = std::make_unique<OVLogFollower>();
  OVFollowWalk(*follower);
  followerTimer = new QTimer(this);
  followerTimer->setSingleShot(true);
  connect(followerTimer, &QTimer::timeout, this, &OVAppDelegate::pumpFollower);
  if (follower->descriptor() >= 0) {
    followerNotifier = new QSocketNotifier(follower->descriptor(), QSocketNotifier::Read, this);
    connect(followerNotifier, &QSocketNotifier::activated, this, &OVAppDelegate::pumpFollower);
  }
  followerTimer->start(follower->waitMs());
}

void OVAppDelegate::pumpFollower() {
  if (follower->check() && launched()) refreshAndStart(false);
  followerTimer->start(follower->waitMs());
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
  for (int64_t days : OVIntervalChoices()) {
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

void OVAppDelegate::renderTodos(const OVWalkView& view) {
  if (todoList == nullptr) return;
  todoList->clear();
  // Only while it applies, so that a screen reader never finds it otherwise.
  unshowableLabel->setText(view.unshowable ? OVQ(view.unshowableNotice) : QString());
  unshowableLabel->setVisible(view.unshowable);
  if (view.state != OVWalkState::Project) {
    todoHeading->clear();
  } else if (view.todos.empty()) {
    todoHeading->setText(QStringLiteral("No open to-dos"));
  } else {
    todoHeading->setText(QStringLiteral("Open to-dos (%1):").arg(view.todos.size()));
  }
  for (const OVOpenTodo& todo : view.todos) {
    todoList->addItem(OVQ(OVOpenTodoLine(todo)));
  }
}

void OVAppDelegate::releaseSourceView() {
  if (store) store->walkEnded();
}

void OVAppDelegate::render(const Json& response) {
  if (walk) {
    walk->show(response);
    drawView(walk->view());
  } else {
    // A panel built without a store (as its tests build it): nothing to list or ask.
    drawView(OVViewOfWalk(response, Json::object(), nullptr, OVNow()));
  }
}

void OVAppDelegate::drawView(const OVWalkView& view) {
  const bool project = view.state == OVWalkState::Project;
  currentProjectID.reset();
  if (project && !view.projectID.empty()) currentProjectID = view.projectID;
  titleLabel->setText(OVQ(view.title));
  detailLabel->setText(OVQ(view.detail()));
  reviewButton->setEnabled(view.canReview);
  skipButton->setEnabled(view.canSkip);
  intervalLabel->setEnabled(view.canSetInterval);
  intervalPopup->setEnabled(view.canSetInterval);
  undoButton->setEnabled(true);
  stopButton->setEnabled(true);
  if (project) {
    currentIntervalDays = view.intervalDays;
    rendering = true;
    int found = intervalPopup->findData(QVariant::fromValue<qlonglong>(currentIntervalDays));
    if (found < 0) {
      intervalPopup->addItem(QStringLiteral("%1 days").arg(currentIntervalDays),
                             QVariant::fromValue<qlonglong>(currentIntervalDays));
      found = intervalPopup->count() - 1;
    }
    intervalPopup->setCurrentIndex(found);
    rendering = false;
  }
  renderTodos(view);
}

void OVAppDelegate::showOutcome() {
  // The panel's own writes are already in the answer: the follower need not re-read them.
  if (follower) follower->forget();
  if (walk->failed()) {
    showError(&walk->lastError());
  } else {
    drawView(walk->view());
  }
}

void OVAppDelegate::showError(const OVStoreError* error) {
  const QString message = OVQ(OVErrorText(error));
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
  walk->setInterval(days);
  if (follower) follower->forget();
  if (!walk->failed()) {
    drawView(walk->view());
    return;
  }
  showError(&walk->lastError());
  refreshAndStart(false);
}

void OVAppDelegate::review() {
  walk->reviewed();
  showOutcome();
}

void OVAppDelegate::skip() {
  walk->skip();
  showOutcome();
}

void OVAppDelegate::undo() {
  walk->undo();
  showOutcome();
}

void OVAppDelegate::stop() {
  OVStoreError error;
  if (walk->stop(&error)) {
    emit terminateRequested();
  } else {
    showError(&error);
  }
}
