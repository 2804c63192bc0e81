'use strict';

// The fake Things answers like JXA does, and counts every Apple Event: the
// scan's event counts are only as good as this.

const { test } = require('node:test');
const assert = require('node:assert/strict');

const { fakeApp, fakeProject, fakeToDo, appleEvents } = require('./fake-things.js');

function library(options) {
  return fakeApp(Object.assign({
    projects: [
      fakeProject({ id: 'P1', name: 'Garden', area: 'Home', toDos: [fakeToDo({ status: 'open' }), fakeToDo({ status: 'completed' })] }),
      fakeProject({ id: 'P2', name: 'Taxes', area: null, dueDate: new Error('Missing value.') }),
    ],
    lists: { TMSomedayListSource: ['P2'] },
  }, options));
}

test('specifiers cost nothing; each call is one event and collections answer with lists', () => {
  const app = library();
  const statuses = app.projects.toDos.status;
  assert.equal(typeof statuses, 'function');
  assert.equal(app.projects.nickname, undefined, 'no such property in the dictionary');
  assert.deepEqual(appleEvents(app), []);

  assert.deepEqual(app.projects.name(), ['Garden', 'Taxes']);
  assert.deepEqual(statuses(), [['open', 'completed'], []]);
  assert.deepEqual(app.projects.area.name(), ['Home', null], 'null through a missing area');
  assert.deepEqual(app.lists.byId('TMSomedayListSource').toDos.id(), ['P2']);
  const [garden, taxes] = app.projects();
  assert.equal(garden.name(), 'Garden');
  assert.equal(garden.area().name(), 'Home');
  assert.equal(taxes.area(), null);
  assert.deepEqual(garden.toDos().map((toDo) => toDo.status()), ['open', 'completed']);
  assert.deepEqual(appleEvents(app), [
    'app.projects.name()',
    'app.projects.toDos.status()',
    'app.projects.area.name()',
    'app.lists.byId("TMSomedayListSource").toDos.id()',
    'app.projects()',
    'project.name()',
    'project.area()',
    'area.name()',
    'project.area()',
    'project.toDos()',
    'toDo.status()',
    'toDo.status()',
  ]);
});

test('a failing read fails its whole event, and still counts', () => {
  const app = library({ missingElements: 'throw' });
  assert.throws(() => app.projects.dueDate(), /Missing value/);
  assert.throws(() => app.projects.area.name(), /Can't get name of missing value/);
  assert.throws(() => app.lists.byId('TMTrashListSource').toDos.id(), /Can't get list id/);
  const [garden, taxes] = app.projects();
  assert.equal(garden.dueDate(), null);
  assert.throws(() => taxes.dueDate(), /Missing value/);
  assert.throws(() => taxes.area.name(), /missing value/);
  assert.equal(appleEvents(app).length, 7);
});
