// Prints a snapshot of the open projects in Things as one JSON object:
//   { "projects": [ ... ], "scanned_at": "2024-05-01T09:30:00.000Z" }
//
// On macOS it runs as `osascript -l JavaScript scan-things.js`, which calls
// run(). The mapping from Things objects to JSON lives in plain functions that
// take anything shaped like a Things object specifier (properties are
// functions: p.name(), p.dueDate(), ...), so Node can exercise them with fakes.
//
// Every read is an Apple Event, a round trip to Things that costs about a
// millisecond. The scan therefore reads each property of all projects at once
// (app.projects.name()) and each property of all their to-dos at once, one
// list per project (app.projects.toDos.status()): a fixed number of events
// however large the library. Only where Things refuses such a bulk read is
// that one property read object by object.
//
// Output rules Orvanta relies on:
// - a key without a value is left out, never printed as null;
// - every date is a full UTC date-time (toISOString), deadlines included,
//   because Orvanta does not accept a bare calendar date;
// - tag_names is one comma-separated string, as Things itself reports it.

'use strict';

var THINGS_ID = 'com.culturedcode.ThingsMac';

// Things' built-in lists, addressed by identifier because their names are
// localised.
var SOMEDAY_LIST = 'TMSomedayListSource';
var UPCOMING_LIST = 'TMCalendarListSource';
var TRASH_LIST = 'TMTrashListSource';

// Calls one property accessor; null is Things' "missing value". Things raises
// an error instead for some unset properties, so a failing read counts as
// "no value" too.
function read(object, property) {
  if (!object || typeof object[property] !== 'function') return undefined;
  try {
    return object[property]();
  } catch (e) {
    return undefined;
  }
}

function nonEmptyText(value) {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function isDate(value) {
  return Object.prototype.toString.call(value) === '[object Date]';
}

// A date as UTC text with milliseconds and "Z"; anything that is not a valid
// Date gives undefined so the key is dropped.
function isoDate(value) {
  if (!isDate(value) || isNaN(value.getTime())) return undefined;
  return value.toISOString();
}

// Things reports tags as "Work, Waiting"; a list is accepted too. Pieces are
// trimmed and empty ones dropped, so stray commas never produce phantom tags.
function joinTags(value) {
  var pieces;
  if (typeof value === 'string') pieces = value.split(',');
  else if (Array.isArray(value)) pieces = value.filter(function (v) { return typeof v === 'string'; });
  else return undefined;
  var tags = pieces
    .map(function (piece) { return piece.trim(); })
    .filter(function (piece) { return piece !== ''; });
  return tags.length ? tags.join(', ') : undefined;
}

function setIfPresent(record, key, value) {
  if (value !== undefined) record[key] = value;
}

// The values Things gave for one project or to-do, before they become JSON.
// Each is what its read returned: undefined when the read failed, null for
// Things' "missing value".
//   to-do:   { status, activationDate }
//   project: { id, name, status, areaName, tagNames, creationDate,
//              modificationDate, activationDate, dueDate, toDos }
// toDos is a list of to-do values; anything else means none could be read.

function toDoRecord(values) {
  var record = {};
  setIfPresent(record, 'status', nonEmptyText(values.status));
  setIfPresent(record, 'activation_date', isoDate(values.activationDate));
  return record;
}

// context: { now: Date, somedayIds: string[], upcomingIds: string[] }
//
// Someday: the project sits in Things' Someday list. Things gives projects no
// "someday" property, the list membership is the only reliable sign.
// Upcoming: the project sits in Things' Upcoming list, or its start date lies
// after `now` (covers a list that could not be read).
function recordFromValues(values, context) {
  var id = nonEmptyText(values.id);
  var activation = values.activationDate;
  var startsLater = isDate(activation) && activation.getTime() > context.now.getTime();

  var record = {};
  setIfPresent(record, 'id', id);
  setIfPresent(record, 'name', nonEmptyText(values.name));
  setIfPresent(record, 'area_name', nonEmptyText(values.areaName));
  setIfPresent(record, 'tag_names', joinTags(values.tagNames));
  record.is_someday = id !== undefined && context.somedayIds.indexOf(id) !== -1;
  record.is_upcoming = startsLater || (id !== undefined && context.upcomingIds.indexOf(id) !== -1);
  setIfPresent(record, 'creation_date', isoDate(values.creationDate));
  setIfPresent(record, 'modification_date', isoDate(values.modificationDate));
  setIfPresent(record, 'activation_date', isoDate(activation));
  setIfPresent(record, 'due_date', isoDate(values.dueDate));
  record.children = Array.isArray(values.toDos) ? values.toDos.map(toDoRecord) : [];
  return record;
}

// projects: project values in Things' order.
// context: { now: Date, somedayIds?, upcomingIds?, trashedIds? } (id lists).
// Only open projects are kept; a project in the Trash still reports "open"
// in Things, so trashed ids are dropped as well.
function snapshotFromValues(projects, context) {
  var ctx = {
    now: context.now,
    somedayIds: context.somedayIds || [],
    upcomingIds: context.upcomingIds || [],
  };
  var trashed = context.trashedIds || [];
  var records = [];
  projects.forEach(function (values) {
    if (values.status !== 'open') return;
    if (trashed.indexOf(values.id) !== -1) return;
    records.push(recordFromValues(values, ctx));
  });
  return { projects: records, scanned_at: context.now.toISOString() };
}

// ---- Object by object: one Apple Event per value. The way out when the bulk
// reads cannot be used.

function toDoValues(toDo) {
  return { status: read(toDo, 'status'), activationDate: read(toDo, 'activationDate') };
}

function toDoValuesOf(project) {
  var toDos = read(project, 'toDos');
  return Array.isArray(toDos) ? toDos.map(toDoValues) : undefined;
}

function projectValues(project, status, id) {
  return {
    id: id,
    name: read(project, 'name'),
    status: status,
    areaName: read(read(project, 'area'), 'name'),
    tagNames: read(project, 'tagNames'),
    creationDate: read(project, 'creationDate'),
    modificationDate: read(project, 'modificationDate'),
    activationDate: read(project, 'activationDate'),
    dueDate: read(project, 'dueDate'),
    toDos: toDoValuesOf(project),
  };
}

function projectRecord(project, context) {
  return recordFromValues(projectValues(project, read(project, 'status'), read(project, 'id')), context);
}

// projects: Things-like project objects in Things' order. A project that is
// not kept is read no further than its status and id.
function buildSnapshot(projects, context) {
  var trashed = context.trashedIds || [];
  var kept = [];
  (projects || []).forEach(function (project) {
    var status = read(project, 'status');
    if (status !== 'open') return;
    var id = read(project, 'id');
    if (trashed.indexOf(id) !== -1) return;
    kept.push(projectValues(project, status, id));
  });
  return snapshotFromValues(kept, context);
}

// ---- In bulk: each Apple Event reads one property of every project at once
// (app.projects.name()), or of every to-do of every project, one list per
// project (app.projects.toDos.status()). Things answers in the order of its
// project list, so the answers line up by position.

var BULK_PROPERTIES = ['name', 'status', 'tagNames', 'creationDate', 'modificationDate',
  'activationDate', 'dueDate'];

// How often the bulk reads are repeated when Things' project list changed
// while they ran, before falling back to reading object by object.
var BULK_ATTEMPTS = 3;

// A bulk read's list of answers, or undefined when it failed.
function bulk(get) {
  try {
    var values = get();
    return Array.isArray(values) ? values : undefined;
  } catch (e) {
    return undefined;
  }
}

function sameList(a, b) {
  if (a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Thrown inside readProjectsInBulk when Things' project list is seen to change.
var LIST_CHANGED = { reason: 'the project list changed during the scan' };

// The values of every project, read with a fixed number of Apple Events, or
// undefined when Things' project list changed during the reads (the answers
// would then no longer line up, and a value could land on the wrong project).
//
// A bulk read fails as a whole when one object cannot answer it; Things
// raises an error for some unset values instead of giving "missing value",
// and reading on through a project's area may fail for a project outside any
// area. So a failed bulk read is replaced by reads of that one property
// project by project, each failing on its own as the object-by-object scan's
// reads do; the other properties stay in bulk.
function readProjectsInBulk(app) {
  try {
    return readColumns(app);
  } catch (e) {
    if (e === LIST_CHANGED) return undefined;
    throw e;
  }
}

function readColumns(app) {
  var ids = bulk(function () { return app.projects.id(); });

  // The project objects, asked for only when something must be read object by
  // object. When Things cannot list its projects the scan fails, as it did
  // when every scan began with this list.
  var objects;
  function projectObjects() {
    if (objects === undefined) {
      objects = app.projects() || [];
      if (ids && objects.length !== ids.length) throw LIST_CHANGED;
    }
    return objects;
  }
  function eachProject(readOne) {
    return projectObjects().map(readOne);
  }

  var idColumn = ids || eachProject(function (project) { return read(project, 'id'); });
  var count = idColumn.length;

  // The project list as it is now, compared with the one the reads began with.
  function listChanged() {
    if (!ids) return false;
    var idsNow = bulk(function () { return app.projects.id(); });
    return !idsNow || !sameList(ids, idsNow);
  }

  // One answer per project, read in bulk where Things allows. An answer of
  // another length means projects came or went, or that Things left some
  // projects out (those without an area, say); the project list tells which.
  function column(bulkRead, readOne) {
    var values = bulk(bulkRead);
    if (values !== undefined && values.length === count) return values;
    if (values !== undefined && listChanged()) throw LIST_CHANGED;
    return eachProject(readOne);
  }

  var columns = {};
  BULK_PROPERTIES.forEach(function (property) {
    columns[property] = column(
      function () { return app.projects[property](); },
      function (project) { return read(project, property); });
  });
  // Read object by object, it is one event per project: "name of area of
  // project".
  var areaNames = column(
    function () { return app.projects.area.name(); },
    function (project) { return read(project && project.area, 'name'); });

  // For to-dos the fallback goes one level at a time: a project's to-dos in
  // one event, and to-do by to-do only for a project whose read fails too.
  function toDoColumn(property) {
    return column(
      function () { return app.projects.toDos[property](); },
      function (project) { return bulk(function () { return project.toDos[property](); }); });
  }
  var statuses = toDoColumn('status');
  var starts = toDoColumn('activationDate');
  var toDos = [];
  for (var i = 0; i < count; i++) {
    var s = statuses[i];
    var a = starts[i];
    if (Array.isArray(s) && Array.isArray(a) && s.length === a.length) {
      toDos.push(s.map(function (status, j) { return { status: status, activationDate: a[j] }; }));
    } else {
      // Unreadable, or a to-do came or went between the two reads.
      toDos.push(toDoValuesOf(projectObjects()[i]));
    }
  }

  // The project list is read again last: unchanged, every answer above
  // belongs to the project at its position.
  if (listChanged()) return undefined;

  var projects = [];
  for (var k = 0; k < count; k++) {
    projects.push({
      id: idColumn[k],
      name: columns.name[k],
      status: columns.status[k],
      areaName: areaNames[k],
      tagNames: columns.tagNames[k],
      creationDate: columns.creationDate[k],
      modificationDate: columns.modificationDate[k],
      activationDate: columns.activationDate[k],
      dueDate: columns.dueDate[k],
      toDos: toDos[k],
    });
  }
  return projects;
}

// Ids of everything in one of Things' built-in lists, in one Apple Event. An
// unreadable list is treated as empty: the scan is still useful without the
// someday/upcoming flags.
function listIds(app, listId) {
  try {
    var ids = app.lists.byId(listId).toDos.id();
    return Array.isArray(ids) ? ids : [];
  } catch (e) {
    return [];
  }
}

// The thin layer over the Things application (or a fake with the same shape).
function readSnapshot(app, now) {
  var context = {
    now: now,
    somedayIds: listIds(app, SOMEDAY_LIST),
    upcomingIds: listIds(app, UPCOMING_LIST),
    trashedIds: listIds(app, TRASH_LIST),
  };
  for (var attempt = 0; attempt < BULK_ATTEMPTS; attempt++) {
    var projects = readProjectsInBulk(app);
    if (projects) return snapshotFromValues(projects, context);
  }
  // Things kept changing its project list (a sync running, say). Read object
  // by object, each value then comes from its own project.
  return buildSnapshot(app.projects(), context);
}

// Non-ASCII characters are escaped so the output survives whatever text
// encoding the script runner applies to its result.
function asciiJSON(value) {
  return JSON.stringify(value, null, 2).replace(/[\u007f-\uffff]/g, function (c) {
    return '\\u' + ('0000' + c.charCodeAt(0).toString(16)).slice(-4);
  });
}

// One readable sentence for the user; Orvanta shows it as the error message.
function explainError(error) {
  var number = error && error.errorNumber;
  if (number === -1743) {
    return 'Orvanta is not allowed to control Things; allow it under System Settings, Privacy & Security, Automation.';
  }
  if (number === -600) return 'Things is not running.';
  if (number === -1712) return 'Things did not answer in time.';
  var detail = String((error && error.message) || error || '').replace(/\s+/g, ' ').trim();
  return detail ? 'Could not read projects from Things: ' + detail : 'Could not read projects from Things.';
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
// eslint-disable-next-line no-unused-vars
function run(argv) {
  var output;
  try {
    var app = Application(THINGS_ID);
    if (!app.running()) {
      failInJXA('Things is not running.');
      return;
    }
    output = asciiJSON(readSnapshot(app, new Date()));
  } catch (e) {
    failInJXA(explainError(e));
    return;
  }
  return output;
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = {
    buildSnapshot: buildSnapshot,
    projectRecord: projectRecord,
    readSnapshot: readSnapshot,
    isoDate: isoDate,
    joinTags: joinTags,
    asciiJSON: asciiJSON,
    explainError: explainError,
  };
  // Started with plain Node: there is no Things to talk to.
  if (typeof require !== 'undefined' && require.main === module) {
    process.stderr.write('Things automation is not available on this computer.\n');
    process.exitCode = 1;
  }
}
