// The scan script as it was before it read Things in bulk: one Apple Event per
// property of every project and every to-do. Kept unchanged as the reference
// the bulk reads are checked against (same library, same snapshot) and as the
// "before" of the Apple Event count. Not shipped.
//
// Prints a snapshot of the open projects in Things as one JSON object:
//   { "projects": [ ... ], "scanned_at": "2024-05-01T09:30:00.000Z" }
//
// On macOS it runs as `osascript -l JavaScript scan-things.js`, which calls
// run(). The mapping from Things objects to JSON lives in plain functions that
// take anything shaped like a Things object specifier (properties are
// functions: p.name(), p.dueDate(), ...), so Node can exercise them with fakes.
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

function toDoRecord(toDo) {
  var record = {};
  setIfPresent(record, 'status', nonEmptyText(read(toDo, 'status')));
  setIfPresent(record, 'activation_date', isoDate(read(toDo, 'activationDate')));
  return record;
}

// context: { now: Date, somedayIds: string[], upcomingIds: string[] }
//
// Someday: the project sits in Things' Someday list. Things gives projects no
// "someday" property, the list membership is the only reliable sign.
// Upcoming: the project sits in Things' Upcoming list, or its start date lies
// after `now` (covers a list that could not be read).
function projectRecord(project, context) {
  var id = nonEmptyText(read(project, 'id'));
  var activation = read(project, 'activationDate');
  var startsLater = isDate(activation) && activation.getTime() > context.now.getTime();
  var area = read(project, 'area');
  var toDos = read(project, 'toDos');

  var record = {};
  setIfPresent(record, 'id', id);
  setIfPresent(record, 'name', nonEmptyText(read(project, 'name')));
  setIfPresent(record, 'area_name', nonEmptyText(read(area, 'name')));
  setIfPresent(record, 'tag_names', joinTags(read(project, 'tagNames')));
  record.is_someday = id !== undefined && context.somedayIds.indexOf(id) !== -1;
  record.is_upcoming = startsLater || (id !== undefined && context.upcomingIds.indexOf(id) !== -1);
  setIfPresent(record, 'creation_date', isoDate(read(project, 'creationDate')));
  setIfPresent(record, 'modification_date', isoDate(read(project, 'modificationDate')));
  setIfPresent(record, 'activation_date', isoDate(activation));
  setIfPresent(record, 'due_date', isoDate(read(project, 'dueDate')));
  record.children = Array.isArray(toDos) ? toDos.map(toDoRecord) : [];
  return record;
}

// projects: Things-like project objects in Things' order.
// context: { now: Date, somedayIds?, upcomingIds?, trashedIds? } (id lists).
// Only open projects are kept; a project in the Trash still reports "open"
// in Things, so trashed ids are dropped as well.
function buildSnapshot(projects, context) {
  var ctx = {
    now: context.now,
    somedayIds: context.somedayIds || [],
    upcomingIds: context.upcomingIds || [],
  };
  var trashed = context.trashedIds || [];
  var records = [];
  (projects || []).forEach(function (project) {
    if (read(project, 'status') !== 'open') return;
    if (trashed.indexOf(read(project, 'id')) !== -1) return;
    records.push(projectRecord(project, ctx));
  });
  return { projects: records, scanned_at: context.now.toISOString() };
}

// Ids of everything in one of Things' built-in lists. An unreadable list is
// treated as empty: the scan is still useful without the someday/upcoming
// flags.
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
  return buildSnapshot(app.projects(), {
    now: now,
    somedayIds: listIds(app, SOMEDAY_LIST),
    upcomingIds: listIds(app, UPCOMING_LIST),
    trashedIds: listIds(app, TRASH_LIST),
  });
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
