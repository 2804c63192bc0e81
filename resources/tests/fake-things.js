// Stand-ins for Things' scripting objects. Like the real object specifiers,
// every property is read by calling it; a property given as an Error throws
// when read, the way Things does for some unset values.

'use strict';

function accessor(value) {
  return function () {
    if (value instanceof Error) throw value;
    return value === undefined ? null : value;
  };
}

function specifier(properties) {
  var object = {};
  Object.keys(properties).forEach(function (key) {
    object[key] = accessor(properties[key]);
  });
  return object;
}

// fakeToDo({ status: 'open', activationDate: new Date(...) })
function fakeToDo(properties) {
  return specifier(Object.assign({ status: 'open' }, properties));
}

// fakeProject({ id, name, status, area: 'Work', tagNames, ..., toDos: [...] })
// `area` is given as a name and becomes an area specifier; null, undefined or
// an Error are passed through as they are.
function fakeProject(properties) {
  var props = Object.assign({ status: 'open', toDos: [] }, properties);
  if (typeof props.area === 'string') props.area = specifier({ name: props.area });
  return specifier(props);
}

// An element list: callable for the specifiers, with bulk property readers
// (app.projects.name() returns every name at once).
function elements(items, bulkProperties) {
  var list = function () { return items; };
  (bulkProperties || []).forEach(function (key) {
    // defineProperty: a function's own `name` cannot be assigned.
    Object.defineProperty(list, key, {
      value: function () { return items.map(function (item) { return item[key](); }); },
    });
  });
  return list;
}

// fakeApp({ projects, lists: { TMSomedayListSource: ['id', ...] },
//           windows: [{ name, visible }], selectedToDos: [...] })
function fakeApp(config) {
  var lists = config.lists || {};
  var windows = (config.windows || []).map(function (w) {
    return specifier({ name: w.name, visible: w.visible === undefined ? true : w.visible });
  });
  return {
    projects: elements(config.projects || [], ['id', 'name', 'status']),
    windows: elements(windows, ['name', 'visible']),
    selectedToDos: accessor(config.selectedToDos || []),
    lists: {
      byId: function (listId) {
        var ids = lists[listId];
        return {
          toDos: {
            id: function () {
              if (ids === undefined) throw new Error("Can't get list id \"" + listId + '".');
              return ids;
            },
          },
        };
      },
    },
  };
}

module.exports = { fakeToDo: fakeToDo, fakeProject: fakeProject, fakeApp: fakeApp, specifier: specifier };
