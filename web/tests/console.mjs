// What the console program says of every field the page's tests type
// (grid.mjs), written once for a build, for each engine's tests to read.
//
//   node console.mjs OUT CONSOLE...
//
// OUT is the JSON file to write; CONSOLE... runs the console program.
import { writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { ask, consoleProgram } from './grid.mjs';

const [out, ...command] = process.argv.slice(2);
if (!command.length) {
	console.error('usage: node console.mjs OUT CONSOLE...');
	process.exit(2);
}
writeFileSync(out, JSON.stringify(await ask(consoleProgram(command), 2 * availableParallelism())));
