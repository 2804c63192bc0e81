// A made-up Things library of any size for the scan's tests and its Apple
// Event count: projects in and out of areas, open and closed, with and without
// tags and dates, odd values Things can report, to-dos of every status, and the
// built-in lists. The same seed gives the same library.

'use strict';

const { fakeProject, fakeToDo, fakeArea } = require('./fake-things.js');

function random(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// options: { projects: count, toDos: count per project, or maxToDos: up to
// that many (random), seed }
// Returns { projects, lists } ready for fakeApp.
function sampleLibrary(options) {
  const next = random(options.seed === undefined ? 7 : options.seed);
  const pick = (values) => values[Math.floor(next() * values.length)];
  const day = (offset) => new Date(Date.UTC(2024, 5, 1) + offset * 86400000 + Math.floor(next() * 86400) * 1000);
  const date = () => pick([day(-400 + Math.floor(next() * 500)), day(Math.floor(next() * 60)), null, null,
    new Date(NaN), '2024-05-01']);
  const areas = [fakeArea({ id: 'A1', name: 'Work' }), fakeArea({ id: 'A2', name: 'Zuhause ☕' }),
    fakeArea({ id: 'A3', name: '' }), fakeArea({ id: 'A4', name: null })];

  const projects = [];
  const someday = [];
  const upcoming = [];
  const trash = [];
  for (let i = 0; i < options.projects; i++) {
    const id = i % 97 === 5 ? '' : `P${i}`;
    const count = options.toDos !== undefined ? options.toDos : Math.floor(next() * (options.maxToDos + 1));
    const toDos = [];
    for (let j = 0; j < count; j++) {
      const toDoId = `${id || 'X'}-T${j}`;
      toDos.push(fakeToDo({
        id: toDoId,
        status: pick(['open', 'open', 'open', 'completed', 'canceled', null]),
        activationDate: pick([undefined, null, day(-3), day(5), new Date(NaN)]),
      }));
      if (next() < 0.05) someday.push(toDoId);
    }
    projects.push(fakeProject({
      id,
      name: pick([`Project ${i}`, `Projekt ${i} — Grüße`, '', null]),
      status: pick(['open', 'open', 'open', 'open', 'completed', 'canceled', null]),
      area: pick([areas[0], areas[1], areas[2], areas[3], null, undefined, undefined]),
      tagNames: pick(['', 'Work', 'Work, Waiting', ' template ,Home', ' , ,', null]),
      creationDate: date(),
      modificationDate: date(),
      activationDate: date(),
      dueDate: date(),
      toDos,
    }));
    const where = next();
    if (where < 0.15) someday.push(id);
    else if (where < 0.25) upcoming.push(id);
    else if (where < 0.3) trash.push(id);
  }
  return {
    projects,
    lists: { TMSomedayListSource: someday, TMCalendarListSource: upcoming, TMTrashListSource: trash },
  };
}

module.exports = { sampleLibrary };
