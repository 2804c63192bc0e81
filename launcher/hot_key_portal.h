#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusObjectPath;

// The shortcut through the desktop portal's GlobalShortcuts interface, the way a Wayland
// session offers global shortcuts: one session with one bound shortcut. Used by OVGlobalHotKey
// (hot_key.h) in a Wayland session; `activated` is emitted once per press of the bound shortcut.
class OVPortalShortcut : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    kBound,        // the portal bound the shortcut
    kRefused,      // the portal answered no: a cancelled dialog, a refusal or an error
    kUnavailable,  // no portal, or one without GlobalShortcuts: the caller may use another way
  };

  explicit OVPortalShortcut(QObject* parent = nullptr);
  ~OVPortalShortcut() override;
  OVPortalShortcut(const OVPortalShortcut&) = delete;
  OVPortalShortcut& operator=(const OVPortalShortcut&) = delete;

  // Creates the session and binds the shortcut, waiting (in a local event loop) for the
  // portal's answers, which may take as long as the user spends in the desktop's dialog.
  // Anything but kBound leaves no session open and sets `reason` to a short text.
  Outcome bind(QString* reason);
  // Closes the session, which releases the shortcut; safe to call more than once.
  void release();

 signals:
  void activated();

 private slots:
  void onResponse(uint response, const QVariantMap& results);
  void onActivated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp,
                   const QVariantMap& options);

 private:
  // Calls a portal method that answers through a Request object, and waits for its Response.
  // Returns the response code (0 success, 1 cancelled, 2 other), or -1 with `reason` set when
  // the call itself failed.
  int request(const QString& method, const QList<QVariant>& arguments, const QString& token,
              QVariantMap* results, QString* reason);

  QString sessionHandle_;
  bool answered_ = false;
  uint response_ = 0;
  QVariantMap results_;
};
