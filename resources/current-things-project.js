// Prints which project Things is showing, as one JSON object:
//   { "url": "things:///show?id=<identifier>" }   a project is on screen
//   {}                                             anything else
//
// On macOS it runs as `osascript -l JavaScript current-things-project.js`,
// which calls run(). Things' scripting interface has no "current list"
// property, so the answer is pieced together from what it does expose: the
// titles of its windows (a window showing a project carries the project's
// name) and the selected items (a selected project, or to-dos that belong to
// a project). readView() gathers those into a plain object and
// answerForView() decides; both work on fakes under Node.

'use strict';

var THINGS_ID = 'com.culturedcode.ThingsMac';

// The identifier as a query value. encodeURIComponent also escapes "&", "=",
// "#", "+" and "%", which would otherwise end or alter the id item when the
// URL is taken apart again.
function showURL(id) {
  return 'things:///show?id=' + encodeURIComponent(id);
}

function uniq(values) {
  return values.filter(function (value, index) { return values.indexOf(value) === index; });
}

// view: {
//   windowTitles: string[]                 visible windows, front to back
//   selection:    { id, projectId }[]      selected items; projectId is the
//                                          project a selected to-do is in
//   projects:     { id, name }[]           open projects
// }
// Returns the id of the project on screen, or undefined.
//
// A window title naming exactly one open project settles it. Projects can
// share a name (repeating projects do), so a title naming several is settled
// by the selection, if it points at exactly one of them. When no title names a
// project (titles unreadable, or a list such as Today is on screen), a
// selection pointing at exactly one project is taken as the shown project.
function shownProjectID(view) {
  var projects = (view.projects || []).filter(function (p) {
    return typeof p.id === 'string' && p.id !== '';
  });
  var projectIds = projects.map(function (p) { return p.id; });
  var isProject = function (id) { return projectIds.indexOf(id) !== -1; };

  var selected = uniq((view.selection || []).map(function (item) {
    if (isProject(item.id)) return item.id;
    if (isProject(item.projectId)) return item.projectId;
    return undefined;
  }).filter(function (id) { return id !== undefined; }));

  var titles = view.windowTitles || [];
  for (var i = 0; i < titles.length; i++) {
    var named = projects
      .filter(function (p) { return typeof titles[i] === 'string' && p.name === titles[i]; })
      .map(function (p) { return p.id; });
    if (named.length === 1) return named[0];
    if (named.length > 1) {
      var chosen = named.filter(function (id) { return selected.indexOf(id) !== -1; });
      return chosen.length === 1 ? chosen[0] : undefined;
    }
  }
  return selected.length === 1 ? selected[0] : undefined;
}

// The script's answer for a view: the show URL of the project on screen, or
// an empty object when Things shows no project.
function answerForView(view) {
  var id = shownProjectID(view);
  return id === undefined ? {} : { url: showURL(id) };
}

// Reads an element list's property in one request; unreadable means empty.
function bulk(read) {
  try {
    var values = read();
    return Array.isArray(values) ? values : [];
  } catch (e) {
    return [];
  }
}

function attempt(read) {
  try {
    var value = read();
    return value === null ? undefined : value;
  } catch (e) {
    return undefined;
  }
}

// The thin layer over the Things application (or a fake with the same shape).
// Window titles and the selection are optional hints: if Things refuses one
// of them the other still counts. The project list is required.
function readView(app) {
  var names = bulk(function () { return app.windows.name(); });
  var visible = bulk(function () { return app.windows.visible(); });
  var windowTitles = names.filter(function (name, i) {
    return visible[i] !== false && typeof name === 'string';
  });

  var selection = bulk(function () { return app.selectedToDos(); }).map(function (item) {
    return {
      id: attempt(function () { return item.id(); }),
      projectId: attempt(function () {
        var project = item.project();
        return project ? project.id() : undefined;
      }),
    };
  });

  var ids = app.projects.id();
  var projectNames = app.projects.name();
  var statuses = app.projects.status();
  var projects = [];
  for (var i = 0; i < ids.length; i++) {
    if (statuses[i] === 'open') projects.push({ id: ids[i], name: projectNames[i] });
  }
  return { windowTitles: windowTitles, selection: selection, projects: projects };
}

function explainError(error) {
  var number = error && error.errorNumber;
  if (number === -1743) {
    return 'Orvanta is not allowed to control Things; allow it under System Settings, Privacy & Security, Automation.';
  }
  if (number === -600) return 'Things is not running.';
  if (number === -1712) return 'Things did not answer in time.';
  var detail = String((error && error.message) || error || '').replace(/\s+/g, ' ').trim();
  return detail
    ? 'Could not ask Things which project it shows: ' + detail
    : 'Could not ask Things which project it shows.';
}

// JXA only: report on standard error and end with status 1, leaving
// standard output empty.
function failInJXA(message) {
  ObjC.import('Foundation');
  ObjC.import('stdlib');
  var data = $(message + '\n').dataUsingEncoding($.NSUTF8StringEncoding);
  $.NSFileHandle.fileHandleWithStandardError.writeData(data);
  $.exit(1);
}

// Entry point under osascript; its return value is printed on standard output.
// The URL is plain ASCII (the id is percent-encoded), so no escaping is needed.
// eslint-disable-next-line no-unused-vars
function run(argv) {
  var output;
  try {
    var app = Application(THINGS_ID);
    if (!app.running()) {
      failInJXA('Things is not running.');
      return;
    }
    output = JSON.stringify(answerForView(readView(app)));
  } catch (e) {
    failInJXA(explainError(e));
    return;
  }
  return output;
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = {
    showURL: showURL,
    shownProjectID: shownProjectID,
    answerForView: answerForView,
    readView: readView,
    explainError: explainError,
  };
  // Started with plain Node: there is no Things to talk to.
  if (typeof require !== 'undefined' && require.main === module) {
    process.stderr.write('Things automation is not available on this computer.\n');
    process.exitCode = 1;
  }
}
