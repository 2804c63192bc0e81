'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const current = require('../current-things-project.js');
const { fakeProject, fakeToDo, fakeApp } = require('./fake-things.js');

const SCRIPT = path.join(__dirname, '..', 'current-things-project.js');

// Takes the id back out the way Orvanta does: the value of the query item
// named "id", percent-decoded.
function idFromURL(url) {
  return new URL(url).searchParams.get('id');
}

describe('show URL', () => {
  const ids = [
    'ABC123',
    'with space',
    'a&b=c',
    'x#fragment',
    '100%',
    'plus+sign',
    'Grüße-日本-😀',
    "slash/question?apostrophe'",
  ];
  for (const id of ids) {
    test(`${JSON.stringify(id)} survives the round trip`, () => {
      const url = current.showURL(id);
      assert.ok(url.startsWith('things:///show?id='), url);
      assert.match(url, /^[\x21-\x7e]+$/, 'only printable ASCII, no raw space');
      assert.equal(idFromURL(url), id);
      assert.equal(new URL(url).search.split('&').length, 1, 'exactly one query item');
    });
  }

  test('a space is sent as %20', () => {
    assert.equal(current.showURL('A B'), 'things:///show?id=A%20B');
  });
});

describe('which project is shown', () => {
  const projects = [
    { id: 'P1', name: 'Garden' },
    { id: 'P2', name: 'Taxes' },
    { id: 'R1', name: 'Weekly errands' },
    { id: 'R2', name: 'Weekly errands' },
  ];

  const cases = [
    // [description, view, expected id]
    ['window titled with a project name', { windowTitles: ['Garden'] }, 'P1'],
    ['title wins over a selection elsewhere', { windowTitles: ['Garden'], selection: [{ id: 'P2' }] }, 'P1'],
    ['first window naming a project counts', { windowTitles: ['Quick Entry', 'Taxes', 'Garden'] }, 'P2'],
    ['shared name settled by a selected to-do', {
      windowTitles: ['Weekly errands'], selection: [{ id: 't1', projectId: 'R2' }] }, 'R2'],
    ['shared name without a selection is not guessed', { windowTitles: ['Weekly errands'] }, undefined],
    ['shared name with a selection outside it', {
      windowTitles: ['Weekly errands'], selection: [{ id: 'P1' }] }, undefined],
    ['list on screen, a project row selected', { windowTitles: ['Anytime'], selection: [{ id: 'P2' }] }, 'P2'],
    ['no titles, to-dos of one project selected', {
      selection: [{ id: 't1', projectId: 'P1' }, { id: 't2', projectId: 'P1' }] }, 'P1'],
    ['to-dos of two projects selected', {
      selection: [{ id: 't1', projectId: 'P1' }, { id: 't2', projectId: 'P2' }] }, undefined],
    ['a loose to-do selected', { windowTitles: ['Today'], selection: [{ id: 't9' }] }, undefined],
    ['a list on screen, nothing selected', { windowTitles: ['Today'], selection: [] }, undefined],
    ['a project that is not open', { windowTitles: ['Old stuff'], selection: [{ id: 'gone' }] }, undefined],
    ['nothing known at all', {}, undefined],
  ];
  for (const [description, view, expected] of cases) {
    test(description, () => {
      const answer = current.answerForView(Object.assign({ projects }, view));
      if (expected === undefined) {
        assert.deepEqual(answer, {});
      } else {
        assert.deepEqual(Object.keys(answer), ['url']);
        assert.equal(idFromURL(answer.url), expected);
      }
    });
  }
});

describe('reading from the application', () => {
  test('hidden windows, closed projects and unreadable parts are ignored', () => {
    const garden = fakeProject({ id: 'P1', name: 'Garden', status: 'open' });
    const app = fakeApp({
      projects: [
        garden,
        fakeProject({ id: 'P2', name: 'Today', status: 'completed' }),
        fakeProject({ id: 'P 3&x', name: 'Taxes', status: 'open' }),
      ],
      windows: [{ name: 'Taxes', visible: false }, { name: 'Today' }],
      selectedToDos: [
        fakeToDo({ id: 't1', project: garden }),
        fakeToDo({ id: 't2', project: new Error("Can't get project.") }),
      ],
    });
    const view = current.readView(app);
    assert.deepEqual(view, {
      windowTitles: ['Today'],
      selection: [{ id: 't1', projectId: 'P1' }, { id: 't2', projectId: undefined }],
      projects: [{ id: 'P1', name: 'Garden' }, { id: 'P 3&x', name: 'Taxes' }],
    });
    assert.deepEqual(current.answerForView(view), { url: 'things:///show?id=P1' });
  });

  test('an odd id from Things reaches the URL encoded', () => {
    const app = fakeApp({
      projects: [fakeProject({ id: 'P 3&x', name: 'Taxes' })],
      windows: [{ name: 'Taxes' }],
    });
    assert.deepEqual(current.answerForView(current.readView(app)), { url: 'things:///show?id=P%203%26x' });
  });
});

test('run directly with Node: one line on standard error, nothing on standard output, failure status', () => {
  const result = spawnSync(process.execPath, [SCRIPT], { encoding: 'utf8' });
  assert.notEqual(result.status, 0);
  assert.equal(result.stdout, '');
  assert.match(result.stderr, /^[^\n]+\.\n$/);
});
