#pragma once

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "session/walk.h"
#include "store/error.h"
#include "store/json.h"
#include "store/store.h"

class OVLogFollower;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSocketNotifier;
class QTimer;
class QWidget;

// The review panel application: owns the one store of the process, the floating panel and its
// controls, and turns launches, reopens, mark-current URLs, button presses and change signals
// into store operations whose session responses it renders. Everything runs on the main thread;
// store calls block the panel while they run.
class OVAppDelegate : public QObject {
  Q_OBJECT

 public:
  explicit OVAppDelegate(QObject* parent = nullptr);
  ~OVAppDelegate() override;
  OVAppDelegate(const OVAppDelegate&) = delete;
  OVAppDelegate& operator=(const OVAppDelegate&) = delete;

  // Creates the store and the panel, then shows the panel: through the mark-current decision
  // when a URL came in before, otherwise by starting or resuming the session.
  void applicationDidFinishLaunching();
  // The running application opened again (a second start, Activate): start or show.
  void applicationShouldHandleReopen();
  // URLs delivered to the application: the first orvanta://mark-current among them is handled
  // (or kept pending until launch finishes); the others are ignored.
  void openURLs(const QStringList& urls);
  // Whether a URL is orvanta://mark-current: scheme and host compared without case, the rest
  // ignored.
  static bool isMarkCurrentURL(const QString& url);
  bool launched() const { return store != nullptr && panel != nullptr; }

  void handleMarkCurrentURL();
  // true: start or resume the session; false: re-read it. Then render, or alert on failure.
  void refreshAndStart(bool start);
  void startOrShow();

  // Follows the walk's files (the shared log, this computer's session and snapshot) as every
  // face does: a walk moved anywhere (the terminal, a command, another computer, whose events
  // a sync tool delivers without a change signal) is re-read once the burst settles.
  void followWalk();
  // Reads what the follower has; re-reads the session when a change has settled.
  void pumpFollower();
  void buildPanel();
  // With a source that shows no window of its own: the list of the current project's open
  // to-dos below the controls, which keep their places.
  void buildTodoList();
  void renderTodos(const OVWalkView& view);
  // Shows a session response: the walk's view of it.
  void render(const Json& response);
  // Draws a view: texts, enabled controls, the interval menu, the to-dos.
  void drawView(const OVWalkView& view);
  // After a walking operation of the panel's own: its error in the alert, or its view.
  void showOutcome();
  // The to-do actions, on the row of the list (what the check box, the field and the row's
  // menu call).
  void completeTodoAt(int row);
  void changeTodoAt(int row, bool modify, const QString& words);
  void askAndChangeTodo(int row, bool modify);
  void addTodo();
  // After a start that failed: the failure and what to do instead of a walk, every control but
  // Stop disabled.
  void renderFailedStart(const OVStoreError& error);
  // The panel went away while the walk may go on (closed, quit, ended by a signal or by the
  // session): the source's view goes back to the user's own. The walk stays resumable, and the
  // next show of a project changes the view again.
  void releaseSourceView();
  // Modal alert "Orvanta" with the store error's message; returns once it is dismissed.
  void showError(const OVStoreError* error);

  bool rendering = false;
  bool pendingMarkCurrentURL = false;
  std::unique_ptr<QWidget> panel;
  QLabel* titleLabel = nullptr;
  QLabel* detailLabel = nullptr;
  QLabel* intervalLabel = nullptr;
  QComboBox* intervalPopup = nullptr;
  QPushButton* reviewButton = nullptr;
  QPushButton* skipButton = nullptr;
  QPushButton* undoButton = nullptr;
  QPushButton* stopButton = nullptr;
  QWidget* todoArea = nullptr;  // only when the source shows no window of its own
  QLabel* todoHeading = nullptr;
  QLabel* unshowableLabel = nullptr;
  QListWidget* todoList = nullptr;
  QLabel* doneLabel = nullptr;        // what was completed since the last review
  QLineEdit* addTodoField = nullptr;  // "Add a to-do": Return adds it to the project
  bool renderingTodos = false;        // the list's own check boxes are being set
  std::unique_ptr<OVReviewStore> store;
  std::unique_ptr<OVWalk> walk;  // over `store`, once launched
  std::optional<std::string> currentProjectID;
  int64_t currentIntervalDays = 0;
  std::unique_ptr<OVLogFollower> follower;
  QSocketNotifier* followerNotifier = nullptr;  // the follower's descriptor is readable
  QTimer* followerTimer = nullptr;              // the follower asks to be checked again

 public slots:
  // A change signal from any process: the re-read is queued on the main loop.
  void externalChange();
  void intervalChanged();
  void review();
  void skip();
  void undo();
  void stop();

 signals:
  // The session was stopped from the panel: the application is to end.
  void terminateRequested();
};
