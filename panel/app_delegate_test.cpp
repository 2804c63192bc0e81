// The review panel in-process under the offscreen platform: rendering of session responses,
// every control's action against a real store in a throw-away world, and the error alert,
// answered from a zero-delay timer as a user would dismiss it.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "panel/app_delegate.h"
#include "tests/session_world.h"

namespace {

// Answers the next modal alert with its default button and keeps its informative text.
class AlertAnswerer {
 public:
  AlertAnswerer() { arm(); }
  void arm() {
    QTimer::singleShot(0, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) {
        // Not up yet (or none at all): look again shortly, a bounded number of times.
        if (++tries_ < 200) arm();
        return;
      }
      ++count;
      title = box->text();
      message = box->informativeText();
      box->accept();
    });
  }
  int count = 0;
  QString title;
  QString message;

 private:
  int tries_ = 0;
};

QStringList itemsOf(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

}  // namespace

class OVAppDelegateTest : public QObject {
  Q_OBJECT

 private:
  // A world with projects A, B and C due, the store pointed at it, and a launched panel.
  std::unique_ptr<OVSessionWorld> world;
  std::unique_ptr<OVScopedEnv> scopedEnv;
  std::unique_ptr<OVAppDelegate> delegate;

  // Things is taken to show `visible`.
  void prepare(const std::vector<std::string>& ids, const std::string& visible) {
    world = std::make_unique<OVSessionWorld>();
    world->setProjectIDs(ids);
    world->env["ORVANTA_VISIBLE_PROJECT_ID"] = visible;
    scopedEnv = std::make_unique<OVScopedEnv>(world->env);
    delegate = std::make_unique<OVAppDelegate>();
  }
  void launch(const std::vector<std::string>& ids) {
    prepare(ids, ids.front());
    delegate->applicationDidFinishLaunching();
  }

 private slots:
  void cleanup() {
    delegate.reset();
    scopedEnv.reset();
    world.reset();
  }

  void render_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<bool>("itemView");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("interval");

    const QString health = QString::fromUtf8(
        "3 projects remaining\n\n\u2022 No open child to-dos\n\u2022 Waiting without a future "
        "start");
    QTest::newRow("item with health")
        << R"({"ok":true,"active":1,"remaining":3,"current":{"id":"A","name":"Garden",
              "interval_days":14,"health":["No open child to-dos",
              "Waiting without a future start"]}})"
        << true << "Garden" << health << "14 days";
    QTest::newRow("active true, one left, no health")
        << R"({"ok":true,"active":true,"remaining":1,"current":{"id":"A","name":"Garden",
              "interval_days":7,"health":[]}})"
        << true << "Garden"
        << "1 project remaining"
        << "7 days";
    QTest::newRow("no name, no interval")
        << R"({"ok":true,"active":1,"remaining":2,"current":{"id":"A"}})" << true
        << "Untitled Project"
        << "2 projects remaining"
        << "7 days";
    QTest::newRow("markup is shown as text")
        << R"({"ok":true,"active":1,"remaining":2,"current":{"id":"A",
              "name":"<b>x</b><img src=/etc/passwd>","health":["<i>y</i>"]}})"
        << true << "<b>x</b><img src=/etc/passwd>"
        << QString::fromUtf8("2 projects remaining\n\n\u2022 <i>y</i>") << "7 days";
    QTest::newRow("wrong types read as absent")
        << R"({"ok":true,"active":1,"remaining":"2","current":{"id":5,"name":[],
              "interval_days":"x","health":{"a":1}}})"
        << true << "Untitled Project"
        << "2 projects remaining"
        << "7 days";
    QTest::newRow("queue complete")
        << R"({"ok":true,"active":false,"message":"Review queue is complete.","remaining":0})"
        << false << "Review complete"
        << "No projects remain in this review session."
        << "";
    // The head of the queue is not in the last scan: its id and why, and it can be skipped.
    QTest::newRow("unresolved head")
        << R"({"ok":true,"active":true,"remaining":2,"project_id":"gone"})" << false << "gone"
        << QString::fromUtf8("2 projects remaining\n\n\u2022 This project is not in the last scan.")
        << "";
    const QString stopped =
        QString("2 projects remaining\n\nThe review was stopped. Start it again to go on.");
    QTest::newRow("stopped, active 0")
        << R"({"ok":true,"active":0,"remaining":2,"current":{"id":"A","name":"Garden"}})" << false
        << "Review stopped" << stopped << "";
    QTest::newRow("stopped, active false")
        << R"({"ok":true,"active":false,"remaining":2,"current":{"id":"A","name":"Garden"}})"
        << false << "Review stopped" << stopped << "";
  }

  void render() {
    QFETCH(QString, response);
    QFETCH(bool, itemView);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, interval);

    OVAppDelegate app;
    app.buildPanel();
    app.render(Json::parse(response.toStdString()));
    QCOMPARE(app.titleLabel->text(), title);
    QCOMPARE(app.detailLabel->text(), detail);
    QCOMPARE(app.titleLabel->textFormat(), Qt::PlainText);
    QCOMPARE(app.detailLabel->textFormat(), Qt::PlainText);
    QCOMPARE(app.reviewButton->isEnabled(), itemView);
    // An unresolved head can only be skipped past.
    QCOMPARE(app.skipButton->isEnabled(), itemView || title == "gone");
    QCOMPARE(app.intervalLabel->isEnabled(), itemView);
    QCOMPARE(app.intervalPopup->isEnabled(), itemView);
    QVERIFY(app.undoButton->isEnabled());
    QVERIFY(app.stopButton->isEnabled());
    if (!itemView) QVERIFY(!app.currentProjectID);
    if (itemView) QCOMPARE(app.intervalPopup->currentText(), interval);
    QCOMPARE(app.panel->size(), QSize(430, 285));
  }

  void layoutIsFixedWhateverTheName() {
    OVAppDelegate app;
    app.buildPanel();
    QCOMPARE(app.titleLabel->geometry(), QRect(22, 29, 386, 28));
    QCOMPARE(app.detailLabel->geometry(), QRect(22, 68, 386, 105));
    QCOMPARE(app.intervalLabel->geometry(), QRect(22, 187, 120, 22));
    QCOMPARE(app.intervalPopup->geometry(), QRect(144, 184, 112, 30));
    // The buttons share one font; the main one is wide enough for its label, and the row
    // fits the panel.
    QCOMPARE(app.reviewButton->text(), QString::fromUtf8("Reviewed  Alt+Super+R"));
    QCOMPARE(app.reviewButton->geometry().topLeft(), QPoint(22, 226));
    QVERIFY(app.reviewButton->width() >=
            QFontMetrics(app.reviewButton->font()).horizontalAdvance(app.reviewButton->text()));
    QCOMPARE(app.reviewButton->font(), app.skipButton->font());
    QCOMPARE(app.stopButton->geometry().right(), 407);
    QVERIFY(app.skipButton->geometry().left() > app.reviewButton->geometry().right());
    QCOMPARE(app.titleLabel->font().pointSize(), 18);
    QVERIFY(app.titleLabel->font().bold());
    QCOMPARE(app.intervalLabel->buddy(), app.intervalPopup);
    QCOMPARE(itemsOf(app.intervalPopup), QStringList({"2 days", "3 days", "7 days", "14 days",
                                                      "30 days", "60 days", "90 days"}));
    // Before the first rendering every control is enabled and the labels are empty.
    QVERIFY(app.titleLabel->text().isEmpty());
    QVERIFY(app.reviewButton->isEnabled() && app.intervalPopup->isEnabled());

    const std::string huge(10000, 'W');
    app.render(Json{{"active", 1},
                    {"remaining", 1},
                    {"current", {{"id", "A"}, {"name", huge}, {"health", {huge}}}}});
    app.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.panel.get()));
    QCOMPARE(app.panel->size(), QSize(430, 285));
    QCOMPARE(app.titleLabel->geometry(), QRect(22, 29, 386, 28));
    QCOMPARE(app.detailLabel->geometry(), QRect(22, 68, 386, 105));
  }

  // A start that fails leaves no walk on screen that could be pressed: the failure and what to
  // do, and only Stop.
  void failedStartShowsTheFailureAndWhatToDo() {
    world = std::make_unique<OVSessionWorld>();
    world->setProjectIDs({"A"});
    world->env["ORVANTA_SOURCE"] = "omnifocus";
    scopedEnv = std::make_unique<OVScopedEnv>(world->env);
    delegate = std::make_unique<OVAppDelegate>();
    AlertAnswerer alert;
    delegate->applicationDidFinishLaunching();
    QCOMPARE(alert.count, 1);
    QCOMPARE(delegate->titleLabel->text(), QString("The review could not start"));
    QCOMPARE(delegate->detailLabel->text(),
             alert.message + QString("\n\nFix this, then start Orvanta again."));
    QVERIFY(alert.message.contains("ORVANTA_SOURCE: use \"taskwarrior\" or \"things\""));
    for (QWidget* control :
         std::initializer_list<QWidget*>{delegate->reviewButton, delegate->skipButton,
                                         delegate->undoButton, delegate->intervalPopup}) {
      QVERIFY(!control->isEnabled());
    }
    QVERIFY(delegate->stopButton->isEnabled());
  }

  void intervalMenuOnlyGrows() {
    OVAppDelegate app;
    app.buildPanel();
    auto item = [](int64_t days) {
      return Json{{"active", 1},
                  {"remaining", 2},
                  {"current", {{"id", "A"}, {"name", "A"}, {"interval_days", days}}}};
    };
    app.render(item(45));
    QCOMPARE(app.intervalPopup->count(), 8);
    QCOMPARE(app.intervalPopup->itemText(7), QString("45 days"));
    QCOMPARE(app.intervalPopup->currentIndex(), 7);
    app.render(item(30));
    app.render(item(45));
    QCOMPARE(app.intervalPopup->count(), 8);
    QCOMPARE(app.intervalPopup->currentIndex(), 7);
    app.render(item(1));
    QCOMPARE(app.intervalPopup->itemText(8), QString("1 days"));
    QCOMPARE(app.currentIntervalDays, int64_t{1});
    QVERIFY(!app.rendering);
    // The completion view leaves the menu's selection alone.
    app.render(Json{{"active", false}, {"remaining", 0}});
    QCOMPARE(app.intervalPopup->currentText(), QString("1 days"));
  }

  void launchStartsTheSessionAndShowsThePanel() {
    launch({"A", "B", "C"});
    QVERIFY(delegate->panel->isVisible());
    QCOMPARE(delegate->titleLabel->text(), QString("Project A"));
    QCOMPARE(delegate->detailLabel->text(), QString("3 projects remaining"));
    QVERIFY(world->session()["queue"] == Json({"A", "B", "C"}));
  }

  void buttonsRunTheirOperations() {
    launch({"A", "B", "C"});
    delegate->skipButton->click();
    QCOMPARE(delegate->titleLabel->text(), QString("Project B"));
    QVERIFY(world->session()["queue"] == Json({"B", "C", "A"}));

    // Things shows A, not B: marking is refused with the store's message, nothing changes.
    AlertAnswerer refused;
    delegate->reviewButton->click();
    QCOMPARE(refused.count, 1);
    QCOMPARE(refused.title, QString("Orvanta"));
    QCOMPARE(refused.message, QString("The project visible in Things is not the current review "
                                      "project. Nothing was marked reviewed."));
    QCOMPARE(delegate->titleLabel->text(), QString("Project B"));
    QVERIFY(world->eventsOfType("reviewed").empty());

    // Return presses Reviewed once Things shows the project.
    qputenv("ORVANTA_VISIBLE_PROJECT_ID", "B");
    // The offscreen platform activates no tool window by itself.
    QApplication::setActiveWindow(delegate->panel.get());
    QVERIFY(QTest::qWaitForWindowActive(delegate->panel.get()));
    QTest::keyClick(delegate->panel.get(), Qt::Key_Return);
    QCOMPARE(world->eventsOfType("reviewed").size(), 1u);
    QCOMPARE(delegate->titleLabel->text(), QString("Project C"));
    QCOMPARE(delegate->detailLabel->text(), QString("2 projects remaining"));

    delegate->undoButton->click();
    QCOMPARE(delegate->titleLabel->text(), QString("Project B"));
    QCOMPARE(world->eventsOfType("review_undone").size(), 1u);

    AlertAnswerer nothingToUndo;
    delegate->undoButton->click();
    QCOMPARE(nothingToUndo.message, QString("There is no review from this session to undo."));
    QCOMPARE(delegate->titleLabel->text(), QString("Project B"));

    QSignalSpy terminate(delegate.get(), &OVAppDelegate::terminateRequested);
    delegate->stopButton->click();
    QCOMPARE(terminate.count(), 1);
    QVERIFY(world->session()["active"] == Json(false));
  }

  void intervalChoiceRecordsAChange() {
    launch({"A", "B"});
    const int index14 = delegate->intervalPopup->findText("14 days");
    const int index7 = delegate->intervalPopup->findText("7 days");
    // The interval already shown, chosen again: nothing recorded.
    delegate->intervalPopup->setCurrentIndex(index7);
    emit delegate->intervalPopup->activated(index7);
    QVERIFY(world->eventsOfType("interval_changed").empty());

    delegate->intervalPopup->setCurrentIndex(index14);
    emit delegate->intervalPopup->activated(index14);
    auto changes = world->eventsOfType("interval_changed");
    QCOMPARE(changes.size(), 1u);
    QVERIFY(changes[0]["project_id"] == Json("A"));
    QVERIFY(changes[0]["detail"]["days"] == Json(14));
    QVERIFY(changes[0]["detail"]["reason"] == Json("Changed during project review."));
    QVERIFY(changes[0]["detail"]["source"] == Json("review_window"));
    QCOMPARE(delegate->currentIntervalDays, int64_t{14});

    // A refused change is shown, and the menu goes back to the project's real interval.
    delegate->render(Json{{"active", 1},
                          {"remaining", 2},
                          {"current", {{"id", "B"}, {"name", "B"}, {"interval_days", 5000}}}});
    delegate->refreshAndStart(false);
    QCOMPARE(delegate->intervalPopup->currentText(), QString("14 days"));
    const int index5000 = delegate->intervalPopup->findText("5000 days");
    delegate->intervalPopup->setCurrentIndex(index5000);
    AlertAnswerer refused;
    emit delegate->intervalPopup->activated(index5000);
    QCOMPARE(refused.message, QString("Review interval must be between 1 and 3650 days."));
    QCOMPARE(delegate->intervalPopup->currentText(), QString("14 days"));
    QCOMPARE(world->eventsOfType("interval_changed").size(), 1u);

    // While rendering, the menu's own changes are not the user's.
    delegate->rendering = true;
    emit delegate->intervalPopup->activated(index7);
    delegate->rendering = false;
    QCOMPARE(world->eventsOfType("interval_changed").size(), 1u);
  }

  void anEventFileFromElsewhereReRendersOnceItSettles() {
    launch({"A", "B"});
    QCOMPARE(delegate->intervalPopup->currentText(), QString("7 days"));
    // Another store (as another computer's, whose file a sync tool delivers) appends an
    // interval change; no change signal reaches the panel here, only the file.
    OVReviewStore elsewhere;
    OVStoreError error;
    QVERIFY(elsewhere.setInterval(30, "A", std::nullopt, std::nullopt, &error));
    QTRY_COMPARE_WITH_TIMEOUT(delegate->intervalPopup->currentText(), QString("30 days"), 3000);
    QCOMPARE(delegate->currentIntervalDays, int64_t{30});
  }

  // The folder goes away and comes back as a sync tool or a user may bring it back: made
  // again empty (a reset), or moved away and a copy put in its place with the files' times
  // kept. Either way another computer's next event is followed.
  void theLogIsFollowedAfterItsFolderComesBack_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("events folder re-made") << "remade";
    QTest::newRow("shared root re-made") << "root";
    QTest::newRow("moved away, a copy back") << "copy";
  }
  void theLogIsFollowedAfterItsFolderComesBack() {
    QFETCH(QString, how);
    namespace fs = std::filesystem;
    launch({"A", "B"});
    const fs::path events = world->eventsRoot;
    if (how == "copy") {
      const fs::path away = events.string() + ".away";
      fs::rename(events, away);
      fs::create_directory(events);
      for (const fs::directory_entry& file : fs::directory_iterator(away)) {
        const fs::path copy = events / file.path().filename();
        fs::copy(file.path(), copy, fs::copy_options::recursive);
        fs::last_write_time(copy, fs::last_write_time(file.path()));
      }
    } else {
      fs::remove_all(how == "root" ? fs::path(world->sharedRoot) : events);
    }
    // Another computer's change arrives at once with the folder.
    OVReviewStore elsewhere;
    OVStoreError error;
    QVERIFY(elsewhere.setInterval(30, "A", std::nullopt, std::nullopt, &error));
    QTRY_COMPARE_WITH_TIMEOUT(delegate->intervalPopup->currentText(), QString("30 days"), 3000);
    // And the next one too, through the watch on the folder itself (an hour later, so that it
    // is the later record).
    OVScopedEnv later(std::map<std::string, std::optional<std::string>>{
        {"ORVANTA_NOW", "2024-05-15T10:00:00.000Z"}});
    QVERIFY(elsewhere.setInterval(60, "A", std::nullopt, std::nullopt, &error));
    QTRY_COMPARE_WITH_TIMEOUT(delegate->intervalPopup->currentText(), QString("60 days"), 3000);
  }

  // A walk moved by another face or a command (here another store, which posts its change
  // signal to no bus the panel hears) is on the panel within two seconds: a skip moves it on,
  // a stop shows the walk stopped with what remains.
  void theWalkMovedElsewhereIsFollowed() {
    launch({"A", "B", "C"});
    OVReviewStore elsewhere;
    OVStoreError error;
    QVERIFY(elsewhere.skipCurrent(&error));
    QTRY_COMPARE_WITH_TIMEOUT(delegate->titleLabel->text(), QString("Project B"), 2000);
    QVERIFY(elsewhere.stopSession(&error));
    QTRY_COMPARE_WITH_TIMEOUT(delegate->titleLabel->text(), QString("Review stopped"), 2000);
    QCOMPARE(delegate->detailLabel->text(),
             QString("3 projects remaining\n\nThe review was stopped. Start it again to go on."));
    QVERIFY(!delegate->reviewButton->isEnabled());
    QVERIFY(!delegate->skipButton->isEnabled());
  }

  // With Taskwarrior (the real `task`), each to-do row can be acted on: the field adds one to
  // the project, ticking a row completes it, its menu's words modify or annotate it, and Undo
  // takes the latest change back. Each shows at once.
  void toDosAreActedOnFromTheirRows() {
    world = std::make_unique<OVSessionWorld>();
    const std::string taskrc = world->root + "/taskrc";
    world->writeFile(taskrc, "");
    std::filesystem::create_directories(world->root + "/task");
    world->env["TASKRC"] = taskrc;
    world->env["TASKDATA"] = world->root + "/task";
    world->env["ORVANTA_SOURCE"] = "taskwarrior";
    world->env["ORVANTA_SNAPSHOT_FIXTURE"] = std::nullopt;
    world->writeJSON(world->root + "/tasks.json",
                     Json::parse(R"([{"uuid": "00000000-0000-4000-8000-000000000001",
                       "description": "Buy paint", "project": "Shed", "status": "pending",
                       "entry": "20240101T000000Z"}])"));
    QCOMPARE(
        world->run({"task", "rc.confirmation=off", "import", world->root + "/tasks.json"}).status,
        0);
    scopedEnv = std::make_unique<OVScopedEnv>(world->env);
    delegate = std::make_unique<OVAppDelegate>();
    delegate->applicationDidFinishLaunching();
    QCOMPARE(delegate->titleLabel->text(), QString("Shed"));
    QVERIFY(delegate->addTodoField->isVisible());
    QCOMPARE(delegate->todoList->count(), 1);
    QCOMPARE(delegate->todoList->item(0)->checkState(), Qt::Unchecked);

    delegate->addTodoField->setText("Order hinges +errand");
    delegate->addTodo();
    QCOMPARE(delegate->todoList->count(), 2);
    QVERIFY(delegate->addTodoField->text().isEmpty());
    QCOMPARE(delegate->todoHeading->text(), QString("Open to-dos (2):"));

    const int hinges = delegate->todoList->item(0)->text().contains("Order hinges") ? 0 : 1;
    QVERIFY(delegate->todoList->item(hinges)->text().endsWith("+errand"));
    delegate->todoList->item(hinges)->setCheckState(Qt::Checked);
    QCOMPARE(delegate->todoList->count(), 1);
    QVERIFY(delegate->todoList->item(0)->text().contains("Buy paint"));

    delegate->changeTodoAt(0, true, "priority:H");
    QVERIFY(delegate->todoList->item(0)->text().endsWith("priority H"));
    delegate->changeTodoAt(0, false, "Called them");
    QVERIFY(delegate->todoList->item(0)->text().endsWith("priority H \u00b7 1 annotation"));

    // Undo, latest first: the annotation, the modification, then the completion.
    auto rows = [this] {
      QStringList texts;
      for (int i = 0; i < delegate->todoList->count(); ++i) {
        texts << delegate->todoList->item(i)->text();
      }
      return texts;
    };
    for (const char* left : {"priority H", "#1 Buy paint", "Order hinges \u2014 +errand"}) {
      delegate->undoButton->click();
      QVERIFY2(rows().filter(QRegularExpression(QRegularExpression::escape(left) + "$")).size(),
               qPrintable(rows().join(" | ")));
    }
    QCOMPARE(delegate->todoList->count(), 2);

    // A task added in another terminal is on the panel without a click.
    QCOMPARE(
        world->run({"task", "rc.confirmation=off", "add", "Call the bank", "project:Shed"}).status,
        0);
    QTRY_VERIFY_WITH_TIMEOUT(rows().filter("Call the bank").size() == 1, 3000);
  }

  void failedStopKeepsTheApplication() {
    launch({"A"});
    // A folder where session.json belongs: the stop cannot be written.
    std::filesystem::remove(world->sessionPath());
    std::filesystem::create_directory(world->sessionPath());
    QSignalSpy terminate(delegate.get(), &OVAppDelegate::terminateRequested);
    AlertAnswerer alert;
    delegate->stopButton->click();
    QCOMPARE(alert.count, 1);
    QVERIFY(!alert.message.isEmpty());
    QCOMPARE(terminate.count(), 0);
    QCOMPARE(delegate->titleLabel->text(), QString("Project A"));
  }

  void markCurrentURL() {
    QVERIFY(OVAppDelegate::isMarkCurrentURL("orvanta://mark-current"));
    QVERIFY(OVAppDelegate::isMarkCurrentURL("ORVANTA://MARK-CURRENT"));
    QVERIFY(OVAppDelegate::isMarkCurrentURL("orvanta://mark-current/extra?x=1#f"));
    QVERIFY(!OVAppDelegate::isMarkCurrentURL("orvanta://other"));
    QVERIFY(!OVAppDelegate::isMarkCurrentURL("https://mark-current"));
    QVERIFY(!OVAppDelegate::isMarkCurrentURL(""));

    // Before launch a match is only remembered; launching then shows the panel and marks
    // nothing, even with Things showing the project.
    prepare({"A", "B"}, "A");
    delegate->openURLs({"https://x", "orvanta://mark-current"});
    QVERIFY(delegate->pendingMarkCurrentURL);
    delegate->applicationDidFinishLaunching();
    QVERIFY(!delegate->pendingMarkCurrentURL);
    QVERIFY(delegate->panel->isVisible());
    QVERIFY(world->eventsOfType("reviewed").empty());

    // With the panel visible on a project, two matches in one delivery mark it once.
    delegate->openURLs({"orvanta://other", "orvanta://mark-current", "orvanta://mark-current"});
    QCOMPARE(world->eventsOfType("reviewed").size(), 1u);
    QCOMPARE(delegate->titleLabel->text(), QString("Project B"));

    // Hidden panel: the URL only brings it up.
    delegate->panel->hide();
    delegate->openURLs({"orvanta://mark-current"});
    QVERIFY(delegate->panel->isVisible());
    QCOMPARE(world->eventsOfType("reviewed").size(), 1u);
  }
};

QTEST_MAIN(OVAppDelegateTest)
#include "app_delegate_test.moc"
