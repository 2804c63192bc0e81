#include "panel/app_delegate.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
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
constexpr int kTodoAreaHeight = 290;
// The buttons' row: the room around a label, and between two buttons.
constexpr int kButtonPadding = 24;
constexpr int kButtonGap = 8;

// Where a to-do row keeps the to-do's id, and the name the dialogs call it by.
constexpr int kTodoIDRole = Qt::UserRole;
constexpr int kTodoNameRole = Qt::UserRole + 1;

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
  OVFollowWalk(*follower, walk->sourceFolders());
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
  if (follower->check() && launched()) {
    refreshAndStart(false);
    // Reading the project afresh may have stored it: that is no news.
    follower->forget();
  }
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
  const QString reviewTitle =
      QStringLiteral("Reviewed  ") + QString::fromUtf8(OVPlatformShortcutKeys());
  // Every button in the same font: the main one is as wide as its label needs (the platform's
  // names for the keys can be long), and the other three share the rest of the row.
  const int reviewWidth =
      std::max(130, QFontMetrics(panel->font()).horizontalAdvance(reviewTitle) + kButtonPadding);
  const int rest = (kPanelWidth - 22 - (22 + reviewWidth + kButtonGap) - 2 * kButtonGap) / 3;
  const int skipX = 22 + reviewWidth + kButtonGap;
  reviewButton = addButton("reviewButton", reviewTitle, OVFrame(22, 25, reviewWidth, 34),
                           &OVAppDelegate::review);
  skipButton = addButton("skipButton", QStringLiteral("Skip"), OVFrame(skipX, 25, rest, 34),
                         &OVAppDelegate::skip);
  undoButton = addButton("undoButton", QStringLiteral("Undo"),
                         OVFrame(skipX + rest + kButtonGap, 25, rest, 34), &OVAppDelegate::undo);
  const int stopX = skipX + 2 * (rest + kButtonGap);
  stopButton = addButton("stopButton", QStringLiteral("Stop"),
                         OVFrame(stopX, 25, kPanelWidth - 22 - stopX, 34), &OVAppDelegate::stop);
  reviewButton->setDefault(true);

  // Return presses Reviewed wherever the focus is, as long as Reviewed can be pressed; in the
  // to-do field it adds the to-do instead.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), panel.get());
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (addTodoField != nullptr && addTodoField->hasFocus()) {
        addTodo();
      } else if (reviewButton->isEnabled()) {
        reviewButton->click();
      }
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
  // A to-do that wraps is still one item: rows are set apart by their shading and a gap.
  todoList->setAlternatingRowColors(true);
  todoList->setSpacing(2);
  todoList->setSelectionMode(QAbstractItemView::SingleSelection);
  todoHeading->setBuddy(todoList);
  layout->addWidget(todoList, 1);
  // Ticking a to-do completes it; its menu modifies or annotates it.
  connect(todoList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (renderingTodos || item->checkState() != Qt::Checked) return;
    completeTodoAt(todoList->row(item));
  });
  todoList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(todoList, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const int row = todoList->row(todoList->itemAt(at));
    if (row < 0 || !todoList->item(row)->data(kTodoIDRole).isValid()) return;
    QMenu menu(todoList);
    QAction* modify = menu.addAction(QStringLiteral("Modify\u2026"));
    QAction* annotate = menu.addAction(QStringLiteral("Annotate\u2026"));
    QAction* chosen = menu.exec(todoList->viewport()->mapToGlobal(at));
    if (chosen == modify || chosen == annotate) askAndChangeTodo(row, chosen == modify);
  });

  doneLabel = OVPlainLabel(todoArea, "doneLabel");
  doneLabel->setWordWrap(true);
  doneLabel->hide();
  layout->addWidget(doneLabel);

  addTodoField = new QLineEdit(todoArea);
  addTodoField->setObjectName(QStringLiteral("addTodoField"));
  addTodoField->setPlaceholderText(QStringLiteral("Add a to-do"));
  addTodoField->setAccessibleName(QStringLiteral("Add a to-do"));
  addTodoField->hide();
  layout->addWidget(addTodoField);
}

void OVAppDelegate::completeTodoAt(int row) {
  QListWidgetItem* item = todoList != nullptr ? todoList->item(row) : nullptr;
  if (item == nullptr || !walk) return;
  walk->completeTodo(item->data(kTodoIDRole).toString().toStdString());
  showOutcome();
  // A refused completion leaves no ticked box behind.
  if (walk->failed()) drawView(walk->view());
}

void OVAppDelegate::changeTodoAt(int row, bool modify, const QString& words) {
  QListWidgetItem* item = todoList != nullptr ? todoList->item(row) : nullptr;
  if (item == nullptr || !walk || words.trimmed().isEmpty()) return;
  const std::string id = item->data(kTodoIDRole).toString().toStdString();
  if (modify) {
    walk->modifyTodo(id, words.toStdString());
  } else {
    walk->annotateTodo(id, words.toStdString());
  }
  showOutcome();
}

void OVAppDelegate::askAndChangeTodo(int row, bool modify) {
  QListWidgetItem* item = todoList->item(row);
  const QString name = item->data(kTodoNameRole).toString();
  bool ok = false;
  const QString words = QInputDialog::getText(
      panel.get(), modify ? QStringLiteral("Modify") : QStringLiteral("Annotate"),
      modify ? QStringLiteral("Change %1 with Taskwarrior's words (due:fri, priority:H, +tag, "
                              "project:\u2026):")
                   .arg(name)
             : QStringLiteral("Annotation for %1:").arg(name),
      QLineEdit::Normal, QString(), &ok);
  if (ok) changeTodoAt(row, modify, words);
}

void OVAppDelegate::addTodo() {
  if (addTodoField == nullptr || !walk) return;
  const QString text = addTodoField->text().trimmed();
  if (text.isEmpty()) return;
  walk->addTodo(text.toStdString());
  // What was typed stays while the change was refused, so that it can be put right.
  if (!walk->failed()) addTodoField->clear();
  showOutcome();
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
  renderingTodos = true;
  for (const OVOpenTodo& todo : view.todos) {
    auto* item = new QListWidgetItem(OVQ(OVOpenTodoLine(todo)), todoList);
    if (view.canChangeTodos) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      item->setData(kTodoIDRole, OVQ(todo.id.empty() ? std::to_string(todo.number) : todo.id));
      item->setData(kTodoNameRole,
                    todo.number > 0 ? QStringLiteral("#%1").arg(todo.number) : OVQ(todo.title));
    }
    // The words say "overdue since"; where colour shows, it repeats them.
    if (todo.overdue) item->setForeground(QColor(0xb0, 0x00, 0x20));
  }
  renderingTodos = false;
  QStringList done;
  for (const std::string& title : view.doneSinceReview) done << OVQ(title);
  doneLabel->setText(done.isEmpty() ? QString()
                                    : QStringLiteral("Done since the last review: %1")
                                          .arg(done.join(QStringLiteral(" \u00b7 "))));
  doneLabel->setVisible(!done.isEmpty());
  addTodoField->setVisible(view.canChangeTodos);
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
    // Nothing is painted before the panel's turn ends: the project is read afresh at once.
    walk->refreshIfPending();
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
