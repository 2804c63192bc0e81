// A stand-in for Things as JavaScript for Automation shows it, close enough
// that the query scripts cannot tell it apart and that every Apple Event they
// would send is counted.
//
// How JXA behaves, and so how this fake behaves:
// - A specifier describes objects without fetching anything: `app.projects`,
//   `app.projects.name`, `app.projects.toDos.status`, `project.area.name`.
//   Building one is free.
// - Calling a specifier sends one Apple Event and returns its value:
//   `project.name()` a value, `app.projects.name()` one value per project,
//   `app.projects.toDos.status()` one list per project, `app.projects()`
//   object specifiers. A call that fails throws and still counts.
// - A property whose value is given as an Error throws when read; a bulk
//   read that reaches it fails as a whole, as one Apple Event does.
// - An unset property reads as null (Things' "missing value"). Reading on
//   through a missing element (`name` of a project's area where there is no
//   area) gives null, or with `missingElements: 'throw'` fails the event.
// - Unknown property names are not specifiers (undefined), as in JXA, which
//   only offers what the application's dictionary defines.

'use strict';

// What each class offers: plain properties, references to another object
// (which may be missing), and element collections.
var CLASSES = {
  application: { properties: [], references: {}, elements: {
    projects: 'project', areas: 'area', lists: 'list', windows: 'window', selectedToDos: 'toDo' } },
  project: {
    properties: ['id', 'name', 'status', 'tagNames', 'notes', 'creationDate', 'modificationDate',
      'activationDate', 'dueDate', 'completionDate', 'cancellationDate'],
    references: { area: 'area' },
    elements: { toDos: 'toDo' },
  },
  toDo: {
    properties: ['id', 'name', 'status', 'tagNames', 'notes', 'creationDate', 'modificationDate',
      'activationDate', 'dueDate', 'completionDate', 'cancellationDate'],
    references: { area: 'area', project: 'project' },
    elements: {},
  },
  area: { properties: ['id', 'name', 'tagNames'], references: {}, elements: { toDos: 'toDo' } },
  list: { properties: ['id', 'name'], references: {}, elements: { toDos: 'toDo' } },
  window: { properties: ['id', 'name', 'visible'], references: {}, elements: {} },
};

var NODE = Symbol('fake Things object');

// One object of Things' data: its class and its values. `values` may hold
// plain values, Errors, other nodes (references) and arrays of nodes
// (elements). A function value is resolved at every read, so a test can
// change the library between two events.
function makeNode(cls, values) {
  return { cls: cls, values: values };
}

// The results of reading through an element collection, kept apart from
// property values that happen to be lists (a tag list, say).
function Collection(items) {
  this.items = items;
}

function valueOf(node, key) {
  var value = node.values[key];
  if (typeof value === 'function' && !value[NODE]) value = value();
  if (value instanceof Error) throw value;
  return value;
}

// An event's session: counts the events and answers them.
function Session(options) {
  this.log = [];
  this.missingElements = options.missingElements || 'null';
  this.onEvent = options.onEvent;
  this.refuse = options.refuse;
  this.distort = options.distort || {};
}

// A step taken from `current` (a node, null for a missing element, or a
// Collection of such) along one key of class `cls`.
Session.prototype.step = function (current, step) {
  var self = this;
  if (current instanceof Collection) {
    if (step.kind === 'byId') {
      var found = current.items.filter(function (item) { return item && valueOf(item, 'id') === step.id; });
      if (!found.length) throw new Error("Can't get " + step.cls + ' id "' + step.id + '".');
      return found[0];
    }
    return new Collection(current.items.map(function (item) { return self.step(item, step); }));
  }
  if (current === null) {
    if (this.missingElements === 'throw') throw new Error("Can't get " + step.key + ' of missing value.');
    return null;
  }
  var value = valueOf(current, step.key);
  if (step.kind === 'elements') {
    return new Collection((value || []).map(function (item) { return nodeOf(item); }));
  }
  if (step.kind === 'reference') return value === undefined || value === null ? null : nodeOf(value);
  return value === undefined ? null : value;
};

// What a call returns: object specifiers for objects, arrays for collections.
Session.prototype.result = function (value) {
  var self = this;
  if (value instanceof Collection) return value.items.map(function (item) { return self.result(item); });
  if (value && value.cls) return specifierFor(this, value, []);
  return value;
};

Session.prototype.send = function (root, steps) {
  var description = describe(root, steps);
  this.log.push(description);
  if (this.onEvent) this.onEvent(description, this.log.length);
  if (this.refuse) throw this.refuse;
  var self = this;
  var value = this.result(steps.reduce(function (current, step) { return self.step(current, step); }, root));
  return this.distort[description] ? this.distort[description](value) : value;
};

function describe(root, steps) {
  var text = root.cls === 'application' ? 'app' : root.cls;
  steps.forEach(function (step) {
    text += step.kind === 'byId' ? '.byId(' + JSON.stringify(step.id) + ')' : '.' + step.key;
  });
  return text + '()';
}

// The class reached by a path of steps, or undefined for a plain property.
function classAfter(root, steps) {
  var cls = root.cls;
  for (var i = 0; i < steps.length; i++) {
    var step = steps[i];
    if (step.kind === 'property') return undefined;
    if (step.kind === 'byId') continue;
    cls = step.cls;
  }
  return cls;
}

function isCollection(steps) {
  return steps.length > 0 && steps[steps.length - 1].kind === 'elements';
}

// A JXA-like specifier: a callable whose property names give further
// specifiers. Calling it is one event in `session`.
function specifierFor(session, root, steps) {
  var target = function () { return session.send(root, steps); };
  var handler = {
    get: function (fn, key) {
      if (key === NODE) return steps.length === 0 ? root : undefined;
      if (typeof key !== 'string') return undefined;
      var cls = classAfter(root, steps);
      if (cls === undefined) return undefined;
      if (key === 'byId' && isCollection(steps)) {
        return function (id) {
          return specifierFor(session, root, steps.concat([{ kind: 'byId', id: id, cls: cls }]));
        };
      }
      var schema = CLASSES[cls];
      var next;
      if (schema.elements[key]) next = { kind: 'elements', key: key, cls: schema.elements[key] };
      else if (schema.references[key]) next = { kind: 'reference', key: key, cls: schema.references[key] };
      else if (schema.properties.indexOf(key) !== -1) next = { kind: 'property', key: key };
      else return undefined;
      return specifierFor(session, root, steps.concat([next]));
    },
    has: function (fn, key) { return handler.get(fn, key) !== undefined; },
  };
  return new Proxy(target, handler);
}

// The node behind a fake object specifier, or a node made from a plain
// description. Errors, null and undefined are kept as they are.
function nodeOf(value) {
  if (value && value[NODE]) return value[NODE];
  return value;
}

// Objects made outside an application answer in a session of their own.
function standalone(node) {
  return specifierFor(new Session({}), node, []);
}

function objectValues(properties, references) {
  var values = {};
  Object.keys(properties).forEach(function (key) {
    var value = properties[key];
    values[key] = references.indexOf(key) !== -1 || key === 'toDos' ? nodeOrList(value) : value;
  });
  return values;
}

function nodeOrList(value) {
  if (Array.isArray(value)) return value.map(nodeOf);
  return nodeOf(value);
}

// fakeToDo({ status: 'open', activationDate: new Date(...), project: aProject })
function fakeToDo(properties) {
  var values = objectValues(Object.assign({ status: 'open' }, properties), ['area', 'project']);
  return standalone(makeNode('toDo', values));
}

// fakeArea({ id, name })
function fakeArea(properties) {
  return standalone(makeNode('area', Object.assign({}, properties)));
}

// fakeProject({ id, name, status, area: 'Work', tagNames, ..., toDos: [...] })
// `area` given as a name becomes an area of that name; an area made by
// fakeArea, null, undefined or an Error are kept as they are.
function fakeProject(properties) {
  var props = Object.assign({ status: 'open', toDos: [] }, properties);
  if (typeof props.area === 'string') props.area = fakeArea({ name: props.area });
  return standalone(makeNode('project', objectValues(props, ['area'])));
}

// fakeApp({ projects, lists: { TMSomedayListSource: ['id', ...] },
//           windows: [{ name, visible }], selectedToDos: [...],
//           missingElements: 'null' | 'throw',
//           onEvent: function (description, count) {},   before each event
//           refuse: error,                              every event fails so
//           distort: { 'app.projects.area.name()': function (answer) {} } })
//                                    changes the answer to that event, for
//                                    answers JXA is not known to give but a
//                                    script should survive
//
// `projects` is read at every event, so a test may change the array between
// events (from onEvent) to model a library that changes during a scan.
function fakeApp(config) {
  var session = new Session(config);
  var projects = config.projects || [];
  var lists = config.lists || {};
  var windows = (config.windows || []).map(function (w) {
    return makeNode('window', { name: w.name, visible: w.visible === undefined ? true : w.visible });
  });
  var root = makeNode('application', {
    projects: function () { return projects.map(nodeOf); },
    areas: function () {
      var areas = [];
      projects.map(nodeOf).forEach(function (project) {
        var area = project.values.area;
        if (area && area.cls === 'area' && areas.indexOf(area) === -1) areas.push(area);
      });
      return areas;
    },
    lists: Object.keys(lists).map(function (listId) {
      return makeNode('list', {
        id: listId,
        toDos: lists[listId].map(function (id) { return makeNode('toDo', { id: id }); }),
      });
    }),
    windows: windows,
    selectedToDos: function () { return (config.selectedToDos || []).map(nodeOf); },
  });
  var app = specifierFor(session, root, []);
  appSessions.set(app, session);
  return app;
}

var appSessions = new WeakMap();

// The Apple Events an application has answered so far, in order, each as a
// short description such as "app.projects.toDos.status()".
function appleEvents(app) {
  return appSessions.get(app).log.slice();
}

module.exports = {
  fakeToDo: fakeToDo,
  fakeProject: fakeProject,
  fakeArea: fakeArea,
  fakeApp: fakeApp,
  appleEvents: appleEvents,
};
