'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const scan = require('../scan-things.js');
const { fakeProject, fakeToDo, fakeApp } = require('./fake-things.js');

const SCRIPT = path.join(__dirname, '..', 'scan-things.js');
const NOW = new Date('2024-06-01T12:00:00.000Z');

function snapshotOf(projects, context) {
  return scan.buildSnapshot(projects, Object.assign({ now: NOW }, context));
}

function onlyProject(properties, context) {
  const snapshot = snapshotOf([fakeProject(properties)], context);
  assert.equal(snapshot.projects.length, 1);
  return snapshot.projects[0];
}

describe('project records', () => {
  test('every Things property lands under its key', () => {
    const record = onlyProject({
      id: 'P1',
      name: 'Garden',
      area: 'Home',
      tagNames: 'Work, Waiting',
      creationDate: new Date('2024-01-02T03:04:05.678Z'),
      modificationDate: new Date('2024-05-30T08:00:00+02:00'),
      activationDate: new Date('2024-05-01T00:00:00Z'),
      dueDate: new Date('2024-07-01T00:00:00-07:00'),
      toDos: [
        fakeToDo({ status: 'open', activationDate: new Date('2024-06-03T10:00:00Z') }),
        fakeToDo({ status: 'completed' }),
        fakeToDo({ status: 'canceled' }),
      ],
    });
    assert.deepEqual(record, {
      id: 'P1',
      name: 'Garden',
      area_name: 'Home',
      tag_names: 'Work, Waiting',
      is_someday: false,
      is_upcoming: false,
      creation_date: '2024-01-02T03:04:05.678Z',
      modification_date: '2024-05-30T06:00:00.000Z',
      activation_date: '2024-05-01T00:00:00.000Z',
      due_date: '2024-07-01T07:00:00.000Z',
      children: [
        { status: 'open', activation_date: '2024-06-03T10:00:00.000Z' },
        { status: 'completed' },
        { status: 'canceled' },
      ],
    });
  });

  // Each case leaves one value unset or unusable; its key must be absent.
  const absentCases = [
    ['id', { id: '' }],
    ['name', { name: null }],
    ['name', { name: '' }],
    ['area_name', { area: null }],
    ['area_name', { area: new Error("Can't get area.") }],
    ['tag_names', { tagNames: '' }],
    ['tag_names', { tagNames: ' , ,' }],
    ['creation_date', { creationDate: null }],
    ['creation_date', { creationDate: new Date(NaN) }],
    ['modification_date', { modificationDate: '2024-05-01' }],
    ['activation_date', { activationDate: new Error('Missing value.') }],
    ['due_date', { dueDate: new Date('not a date') }],
  ];
  for (const [key, properties] of absentCases) {
    test(`${key} is left out for ${JSON.stringify(properties, (k, v) => (v instanceof Error ? 'throws' : v))}`, () => {
      const record = onlyProject(Object.assign({ id: 'P1', name: 'Garden', area: 'Home', tagNames: 'A',
        creationDate: NOW, modificationDate: NOW, activationDate: NOW, dueDate: NOW }, properties));
      assert.ok(!(key in record), `${key} should be absent: ${JSON.stringify(record)}`);
      assert.ok(!JSON.stringify(record).includes('null'));
    });
  }

  test('a bare project keeps only the flags and an empty children list', () => {
    const snapshot = snapshotOf([{ status: () => 'open' }]);
    assert.deepEqual(snapshot.projects, [{ is_someday: false, is_upcoming: false, children: [] }]);
  });

  test('to-dos keep their own status text, and lose what is unset', () => {
    const record = onlyProject({
      id: 'P1',
      toDos: [
        fakeToDo({ status: 'open', activationDate: new Date(NaN) }),
        fakeToDo({ status: null }),
        fakeToDo({ status: 'someday-ish' }),
      ],
    });
    assert.deepEqual(record.children, [{ status: 'open' }, {}, { status: 'someday-ish' }]);
  });
});

describe('tag_names', () => {
  const cases = [
    ['Work, Waiting', 'Work, Waiting'],
    [' template ,Waiting', 'template, Waiting'],
    ['Work,,\n ,Home', 'Work, Home'],
    [['Work', ' Waiting '], 'Work, Waiting'],
    [[], undefined],
    [42, undefined],
  ];
  for (const [given, expected] of cases) {
    test(`${JSON.stringify(given)} -> ${JSON.stringify(expected)}`, () => {
      assert.equal(onlyProject({ id: 'P1', tagNames: given }).tag_names, expected);
    });
  }
});

describe('dates', () => {
  // Orvanta accepts only full date-times with a zone designator.
  const withZone = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

  test('a deadline, stored by Things as local midnight, comes out as a full date-time', () => {
    const due = new Date(2024, 6, 1); // local midnight in whatever zone the test runs
    const text = onlyProject({ id: 'P1', dueDate: due }).due_date;
    assert.match(text, withZone);
    assert.equal(new Date(text).getTime(), due.getTime());
  });

  test('scanned_at is the run time with a zone', () => {
    const snapshot = snapshotOf([]);
    assert.equal(snapshot.scanned_at, '2024-06-01T12:00:00.000Z');
  });

  test('only real, valid Date values are dates', () => {
    const cases = [
      [new Date('2024-05-01T09:30:00+02:00'), '2024-05-01T07:30:00.000Z'],
      [new Date(NaN), undefined],
      ['2024-05-01T09:30:00Z', undefined],
      [1714555800000, undefined],
      [null, undefined],
      [undefined, undefined],
    ];
    for (const [given, expected] of cases) assert.equal(scan.isoDate(given), expected, String(given));
  });
});

describe('which projects are listed', () => {
  test('only open projects, trashed ones excluded, in Things order', () => {
    const projects = [
      fakeProject({ id: 'B', status: 'open' }),
      fakeProject({ id: 'done', status: 'completed' }),
      fakeProject({ id: 'dropped', status: 'canceled' }),
      fakeProject({ id: 'binned', status: 'open' }),
      fakeProject({ id: 'unknown', status: null }),
      fakeProject({ id: 'A', status: 'open' }),
    ];
    const snapshot = snapshotOf(projects, { trashedIds: ['binned'] });
    assert.deepEqual(snapshot.projects.map((p) => p.id), ['B', 'A']);
  });

  test('someday and upcoming flags', () => {
    const cases = [
      // [properties, context, is_someday, is_upcoming]
      [{ id: 'P' }, {}, false, false],
      [{ id: 'P' }, { somedayIds: ['P'] }, true, false],
      [{ id: 'P' }, { upcomingIds: ['P'] }, false, true],
      [{ id: 'P', activationDate: new Date('2024-06-02T00:00:00Z') }, {}, false, true],
      [{ id: 'P', activationDate: new Date('2024-05-31T00:00:00Z') }, {}, false, false],
      [{ id: 'P', activationDate: NOW }, {}, false, false],
      [{ id: 'Q' }, { somedayIds: ['P'], upcomingIds: ['P'] }, false, false],
    ];
    for (const [properties, context, someday, upcoming] of cases) {
      const record = onlyProject(properties, context);
      assert.deepEqual([record.is_someday, record.is_upcoming], [someday, upcoming],
        `${JSON.stringify(properties)} ${JSON.stringify(context)}`);
    }
  });
});

describe('reading from the application', () => {
  test('list membership comes from the built-in lists; an unreadable list counts as empty', () => {
    const app = fakeApp({
      projects: [
        fakeProject({ id: 'S', status: 'open' }),
        fakeProject({ id: 'U', status: 'open' }),
        fakeProject({ id: 'T', status: 'open' }),
      ],
      lists: { TMSomedayListSource: ['S', 'todo-1'], TMTrashListSource: ['T'] },
    });
    const snapshot = scan.readSnapshot(app, NOW);
    assert.deepEqual(
      snapshot.projects.map((p) => [p.id, p.is_someday, p.is_upcoming]),
      [['S', true, false], ['U', false, false]],
    );
    assert.equal(snapshot.scanned_at, NOW.toISOString());
  });

  test('printed JSON is plain ASCII and reads back to the same snapshot', () => {
    const snapshot = snapshotOf([fakeProject({ id: 'P1', name: 'Café ☕ 𝄞 "quoted"', area: 'Zuhause' })]);
    const text = scan.asciiJSON(snapshot);
    assert.match(text, /^[\x00-\x7f]*$/);
    assert.deepEqual(JSON.parse(text), snapshot);
  });

  test('errors become one readable line', () => {
    const cases = [
      [Object.assign(new Error('Not authorized.'), { errorNumber: -1743 }), /not allowed to control Things/],
      [Object.assign(new Error("Application isn't running."), { errorNumber: -600 }), /^Things is not running\.$/],
      [new Error('Something\nbroke\n'), /^Could not read projects from Things: Something broke$/],
      [undefined, /^Could not read projects from Things\.$/],
    ];
    for (const [error, expected] of cases) {
      const message = scan.explainError(error);
      assert.match(message, expected);
      assert.ok(!message.includes('\n'));
    }
  });
});

test('run directly with Node: one line on standard error, nothing on standard output, failure status', () => {
  const result = spawnSync(process.execPath, [SCRIPT], { encoding: 'utf8' });
  assert.notEqual(result.status, 0);
  assert.equal(result.stdout, '');
  assert.match(result.stderr, /^[^\n]+\.\n$/);
});
