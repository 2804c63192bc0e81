'use strict';

// The scan reads Things in bulk: a fixed number of Apple Events for any
// library, and exactly the snapshot the object-by-object script gives.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const scan = require('../scan-things.js');
const perObject = require('./per-object-scan-things.js');
const { fakeApp, fakeProject, fakeToDo, appleEvents } = require('./fake-things.js');
const { sampleLibrary } = require('./sample-library.js');

const NOW = new Date('2024-06-01T12:00:00.000Z');

// The bulk scan of a library, its events, and what the object-by-object
// script makes of the same library.
function scanBoth(library, options) {
  const app = fakeApp(Object.assign({}, library, options));
  const snapshot = scan.readSnapshot(app, NOW);
  const expected = perObject.readSnapshot(fakeApp(Object.assign({}, library, options, { onEvent: undefined })), NOW);
  return { snapshot, expected, events: appleEvents(app) };
}

// Events that read a single object rather than all projects at once.
function singleObjectReads(events) {
  return [...new Set(events.filter((e) => !e.startsWith('app.')))];
}

describe('a constant number of Apple Events', () => {
  test('1, 10 and 300 projects with up to 50 to-dos each: the same few events, the same snapshot', () => {
    const counts = [];
    for (const [projects, seed] of [[1, 1], [10, 2], [300, 3]]) {
      const { snapshot, expected, events } = scanBoth(sampleLibrary({ projects, maxToDos: 50, seed }));
      assert.deepEqual(snapshot, expected, `${projects} projects`);
      assert.deepEqual(singleObjectReads(events), [], `${projects} projects`);
      counts.push(events.length);
    }
    assert.ok(counts[0] <= 20, `${counts[0]} events`);
    assert.deepEqual(counts, [counts[0], counts[0], counts[0]]);
  });

  test('an empty library', () => {
    const { snapshot, events } = scanBoth({ projects: [] });
    assert.deepEqual(snapshot, { projects: [], scanned_at: NOW.toISOString() });
    assert.ok(events.length <= 20);
  });
});

describe('a bulk read that fails is read object by object, for that property only', () => {
  const library = () => sampleLibrary({ projects: 12, toDos: 4, seed: 5 });
  const cases = [
    // [what fails, change to the library, options, the single-object reads expected]
    ['one project\'s deadline', (lib) => lib.projects.push(fakeProject({ id: 'odd', dueDate: new Error('Missing value.') })),
      {}, ['project.dueDate()']],
    ['one project\'s id', (lib) => lib.projects.push(fakeProject({ id: new Error("Can't get id.") })),
      {}, ['project.id()']],
    ['one project\'s area', (lib) => lib.projects.push(fakeProject({ id: 'odd', area: new Error("Can't get area.") })),
      {}, ['project.area.name()']],
    ['reading through a missing area', () => {}, { missingElements: 'throw' }, ['project.area.name()']],
    ['one to-do\'s start date', (lib) => lib.projects.push(fakeProject({ id: 'odd', toDos: [
      fakeToDo({ status: 'open' }), fakeToDo({ activationDate: new Error('Missing value.') })] })),
    {}, ['project.toDos.activationDate()', 'project.toDos()', 'toDo.status()', 'toDo.activationDate()']],
    ['an answer that leaves out the projects without an area', () => {},
      { distort: { 'app.projects.area.name()': (names) => names.filter((name) => name !== null) } },
      ['project.area.name()']],
    ['to-do statuses answered as one flat list', () => {},
      { distort: { 'app.projects.toDos.status()': (lists) => [].concat(...lists) } }, ['project.toDos.status()']],
    ['one project\'s to-do list', (lib) => lib.projects.splice(3, 0, fakeProject({ id: 'odd', toDos: new Error('No.') })),
      {}, ['project.toDos.status()', 'project.toDos.activationDate()', 'project.toDos()']],
  ];
  for (const [what, change, options, reads] of cases) {
    test(what, () => {
      const lib = library();
      change(lib);
      const { snapshot, expected, events } = scanBoth(lib, options);
      assert.deepEqual(snapshot, expected);
      assert.deepEqual(singleObjectReads(events), reads);
      assert.equal(events.filter((e) => e === 'app.projects()').length, 1, 'the project list is asked for once');
    });
  }

  test('Things refusing everything fails the scan with Things\' own error, as before', () => {
    const refuse = Object.assign(new Error('Not authorized to send Apple events to Things.'), { errorNumber: -1743 });
    const lib = library();
    assert.throws(() => scan.readSnapshot(fakeApp(Object.assign({ refuse }, lib)), NOW), refuse);
    assert.throws(() => perObject.readSnapshot(fakeApp(Object.assign({ refuse }, lib)), NOW), refuse);
  });
});

describe('a library that changes during the scan', () => {
  // Adds a project whenever the given event is sent, up to `times` times.
  function growing(lib, event, times) {
    let added = 0;
    return (description) => {
      if (description === event && added < times) {
        added += 1;
        lib.projects.splice(1, 0, fakeProject({ id: `new${added}`, name: 'Arrived', toDos: [fakeToDo({})] }));
      }
    };
  }

  test('a project arriving between two bulk reads: read again, nothing misplaced', () => {
    const lib = sampleLibrary({ projects: 8, toDos: 3, seed: 9 });
    const { snapshot, expected, events } = scanBoth(lib, { onEvent: growing(lib, 'app.projects.name()', 1) });
    assert.deepEqual(snapshot, expected);
    assert.equal(snapshot.projects[1].id, 'new1');
    assert.equal(events.filter((e) => e === 'app.projects.name()').length, 2);
    assert.deepEqual(singleObjectReads(events), []);
  });

  test('a library that keeps changing is read object by object in the end', () => {
    const lib = sampleLibrary({ projects: 8, toDos: 3, seed: 9 });
    const { snapshot, expected, events } = scanBoth(lib, { onEvent: growing(lib, 'app.projects.name()', 100) });
    assert.deepEqual(snapshot, expected);
    assert.equal(events.filter((e) => e === 'app.projects.name()').length, 3);
    assert.ok(events.includes('project.toDos()'));
  });

  test('a to-do arriving between the two to-do reads: that project is read to-do by to-do', () => {
    const lib = sampleLibrary({ projects: 5, toDos: 2, seed: 4 });
    const toDos = [fakeToDo({ status: 'open', activationDate: new Date('2024-06-09T00:00:00Z') })];
    lib.projects.push(fakeProject({ id: 'busy', toDos: () => toDos }));
    const onEvent = (description) => {
      if (description === 'app.projects.toDos.activationDate()') toDos.push(fakeToDo({ status: 'completed' }));
    };
    const { snapshot, expected, events } = scanBoth(lib, { onEvent });
    assert.deepEqual(snapshot, expected);
    assert.deepEqual(snapshot.projects.find((p) => p.id === 'busy').children,
      [{ status: 'open', activation_date: '2024-06-09T00:00:00.000Z' }, { status: 'completed' }]);
    assert.deepEqual(singleObjectReads(events), ['project.toDos()', 'toDo.status()', 'toDo.activationDate()']);
  });
});
