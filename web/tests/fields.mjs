// Each field holds one number, and refusals come in the console's order.
// The page gives the program a field, trimmed, only when the console
// program reads it to its end, or to a comma; it refuses any other field
// itself, in the program's words, marking the field at fault.  The
// program, given the fields, judges range and the comma, field by field,
// and then the converted amount.  The proof asks the program, not a copy
// of its grammar: with every digit of t made 0 (which moves no number's
// end and keeps it in range), the program reading t and a line end finds
// the rate missing where it reads t whole, names a comma where it stops
// at one, and says the amount is not a number where none starts t;
// anything else, it read a number and went on past it.  t alone tells its
// range: "amount is out of range".
//
// | table | what it proves |
// |---|---|
// | situations | fields the page once read past, refusals out of the console's order, and the marks each kind of refusal leaves: the alert or the answer, the fields marked invalid and described by the alert, the focus, the runs of the program |
// | the grid | each field, as the amount at the rate 1 and as the rate of the amount 1: read whole, exactly the console's output; otherwise refused by its name; the program run only where the amount is read to its end or a comma, and never given a field it would read past |
// | pairs | fields of each class of the grid (missing, no number, read past, a comma in range and out of it, whole in range and out of it) as amount and rate, each with each: where the amount is read to its end or a comma, what the console says of the pair, but a rate read past refused as no number once the amount is taken; otherwise the amount refused, as alone |
import { readFileSync } from 'node:fs';
import { agrees, answered, consoleCommand, engine, fill, quote, same, shown, until } from './harness.mjs';
import { ask, consoleProgram, grid, gridWant, pairWant, read, readPast, situations, tally } from './grid.mjs';

// What the console program says of each field, which the build wrote
// once for every engine (console.mjs); asked here where it did not.
const facts = process.env.MONEY_CONSOLE_FACTS ? JSON.parse(readFileSync(process.env.MONEY_CONSOLE_FACTS, 'utf8')) :
	await ask(consoleProgram(consoleCommand));

// In the page: the fields marked invalid, whether each is described by
// the alert, the focus, and how many times the program has run.
function marks() {
	const fields = ['amount', 'rate'].map((i) => document.getElementById(i));
	const alert = document.querySelector('[role=alert]');
	return {
		invalid: fields.filter((f) => f.getAttribute('aria-invalid') === 'true').map((f) => f.id),
		described: fields.filter((f) => [f.getAttribute('aria-describedby'), f.getAttribute('aria-errormessage')]
			.some((ids) => (ids ?? '').split(/\s+/).includes(alert.id))).map((f) => f.id),
		focus: document.activeElement?.id ?? '',
		runs: window.moneyRuns,
		inputs: window.moneyInputs.splice(0),
	};
}

// The page at url, its program's runs counted (each is an instance of
// the module) and each standard input it is given kept (the text it
// encodes that ends in a line end).  The page's first run, which typing
// starts, is counted first, then the count starts again from 0.  What a
// press then shows is checked against what is wanted: its answers so far
// (n) and runs (runs).
async function counted(tab, url) {
	await tab.goto(url);
	await tab.eval(() => {
		const instantiate = WebAssembly.instantiate, encode = TextEncoder.prototype.encode;
		window.moneyRuns = 0;
		window.moneyInputs = [];
		WebAssembly.instantiate = function (...a) {
			window.moneyRuns++;
			return instantiate.apply(this, a);
		};
		TextEncoder.prototype.encode = function (s) {
			if (/\n$/.test(s))
				window.moneyInputs.push(s);
			return encode.call(this, s);
		};
		document.getElementById('amount').dispatchEvent(new Event('input', { bubbles: true }));
	});
	await until(tab, () => window.moneyRuns >= 1, 'the page\'s first run, which typing starts');
	await tab.eval(() => { window.moneyRuns = 0; window.moneyInputs = []; });
	return { n: await tab.eval(shown).then((s) => s.answers), runs: 0 };
}

// The marks a refusal leaves, the focus on the first of them.
const marked = (m, want, what) => {
	same(m.invalid.join(), want.join(), `${what}: fields marked invalid`);
	same(m.described.join(), want.join(), `${what}: fields described by the alert`);
	if (want.length)
		same(m.focus, want[0], `${what}: focus`);
};

// The program ran once more if the amount is one number, to its end or
// to a comma, and was given no field it would read on past.
function ran(at, m, amount, what) {
	same(m.runs, at.runs + (read(facts, amount) ? 1 : 0), `${what}: runs of the program`);
	same(readPast(facts, m.inputs).join(' '), '', `${what}: fields the program was given that it would read past`);
	at.runs = m.runs;
}

// A press with the fields set by a script, not typed; the answer after it.
async function set(tab, at, amount, rate, field) {
	const trimmed = await tab.eval((a, r, field) => {
		const $ = (id) => document.getElementById(id);
		$('amount').value = a;
		$('rate').value = r;
		$('pay').click();
		return field && $(field).value.trim();
	}, amount, rate, field);
	const s = await answered(tab, at.n);
	at.n = s.answers;
	return { s, trimmed, m: await tab.eval(marks) };
}

// Fields the page once read past, and the marks each kind of refusal
// leaves, typed as a user would.
async function typed({ tab, url }) {
	const at = await counted(tab, url);
	for (const [amount, rate, alert, output, fault] of situations) {
		await fill(tab, 'rate', rate);
		await fill(tab, 'amount', amount);
		same(await tab.eval(() => ['amount', 'rate'].map((i) => document.getElementById(i).value).join('\n')),
			`${amount}\n${rate}`, `typed ${quote(amount)} ${quote(rate)}: the fields`);
		// Enter in a field not at fault, so that the focus must move.
		await tab.eval((i) => document.getElementById(i).focus(), fault[0] === 'rate' ? 'amount' : 'rate');
		await tab.key('Enter');
		const s = await answered(tab, at.n);
		at.n = s.answers;
		const what = `typed ${quote(amount)} ${quote(rate)}`;
		same(s.alert, alert, `${what}: alert`);
		same(s.output, output, `${what}: Output`);
		const m = await tab.eval(marks);
		marked(m, fault, what);
		ran(at, m, amount, what);
	}
}

// The grid, as the amount at the rate 1 and as the rate of the amount 1,
// one after the other, so that each refusal moves the marks from the
// other field.
async function theGrid({ tab, url }) {
	const at = await counted(tab, url);
	for (const field of grid) {
		for (const [name, amount, rate] of [['amount', field, '1'], ['rate', '1', field]]) {
			const what = `${name} ${quote(field)}`;
			const { s, trimmed, m } = await set(tab, at, amount, rate, name);
			same(trimmed, field.trim(), `${what}: the field as the page trims it`);
			const { want, alert, marks: fault } = gridWant(facts, field, name);
			if (want) {
				agrees(s, amount.trim(), rate.trim(), want);
			} else {
				same(s.alert, alert, `${what}: alert`);
				same(s.table, null, `${what}: table`);
				same(s.output, '', `${what}: Output`);
			}
			marked(m, fault, what);
			ran(at, m, amount, what);
		}
	}
}

// Pairs, each class with each.
async function pairs({ tab, url }) {
	const at = await counted(tab, url);
	for (const p of facts.pairs.all) {
		const what = `pair ${quote(p.a)} ${quote(p.r)}`;
		const { s, m } = await set(tab, at, p.a, p.r);
		const { want, alert, marks: fault } = pairWant(facts, p);
		if (want)
			agrees(s, p.a, p.r, want);
		else
			same(s.alert, alert, `${what}: alert`);
		marked(m, fault, what);
		ran(at, m, p.a, what);
	}
	console.log(`${engine}: ${tally(facts)}`);
}

export default [['situations', typed], ['the grid', theGrid], ['pairs', pairs]];
