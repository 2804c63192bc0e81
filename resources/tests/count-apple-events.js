// Counts the Apple Events one scan sends, object by object (the script before
// bulk reads) and in bulk (scan-things.js), for libraries of open projects
// with 30 to-dos each. Run: node resources/tests/count-apple-events.js

'use strict';

const scan = require('../scan-things.js');
const perObject = require('./per-object-scan-things.js');
const { fakeApp, fakeProject, fakeToDo, appleEvents } = require('./fake-things.js');

const NOW = new Date('2024-06-01T12:00:00.000Z');

function library(projectCount, toDoCount) {
  const projects = [];
  for (let i = 0; i < projectCount; i++) {
    const toDos = [];
    for (let j = 0; j < toDoCount; j++) {
      toDos.push(fakeToDo({ status: j % 3 ? 'open' : 'completed', activationDate: j % 2 ? NOW : null }));
    }
    projects.push(fakeProject({
      id: `P${i}`, name: `Project ${i}`, area: 'Work', tagNames: 'Work',
      creationDate: NOW, modificationDate: NOW, activationDate: null, dueDate: NOW, toDos,
    }));
  }
  return { projects, lists: { TMSomedayListSource: [], TMCalendarListSource: [], TMTrashListSource: [] } };
}

function eventsFor(script, lib) {
  const app = fakeApp(lib);
  script.readSnapshot(app, NOW);
  return appleEvents(app).length;
}

console.log('projects  to-dos  object by object  bulk');
for (const count of [10, 100, 300]) {
  const lib = library(count, 30);
  const before = eventsFor(perObject, lib);
  const after = eventsFor(scan, lib);
  console.log(`${String(count).padStart(8)}  ${String(count * 30).padStart(6)}  ${String(before).padStart(16)}  ${String(after).padStart(4)}`);
}
