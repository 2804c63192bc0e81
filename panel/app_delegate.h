#pragma once

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "store/error.h"
#include "store/json.h"
#include "store/store.h"

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QPushButton;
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

  // Watches the events folder: whatever lands there (another computer's events, delivered by
  // the sync tool, post no change signal here) re-reads the session once the burst settles.
  void followSharedLog();
  // Watches the events folder, or its nearest existing ancestor while it is missing; true when
  // the events folder itself is watched.
  bool armLogWatch();
  void buildPanel();
  // With a source that shows no window of its own: the list of the current project's open
  // to-dos below the controls, which keep their places.
  void buildTodoList();
  void renderTodos(const Json& current);
  void render(const Json& response);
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
  // The current project is one the source cannot show: Reviewed marks it without asking the
  // source which project it shows.
  bool currentUnshowable = false;
  std::unique_ptr<OVReviewStore> store;
  std::optional<std::string> currentProjectID;
  int64_t currentIntervalDays = 0;
  QFileSystemWatcher* logWatcher = nullptr;  // one watch on the events folder
  QTimer* logSettle = nullptr;               // restarted by every change in it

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
