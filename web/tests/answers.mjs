// The answers: each case typed into the page shows exactly what the console
// program writes for the same two lines, as the Output, the table and the
// summary, or its refusal in the alert; the Output stays where it is,
// answer or refusal; Enter in Amount submits as Enter in Rate does.
import { agrees, answered, check, fill, shown } from './harness.mjs';

// Cases that show each part of the page: answers (everyday, a count in
// exponent notation, a negative count, counts of -0, which pay out
// nothing, a remainder written 2.00), one
// input of each refusal the page can meet, each after an answer or
// another refusal, and an answer after a refusal.
const cases = [
	['40', '4.37'],
	['1.30438176e+19', '2.60876352e+19'],
	['-150', '1'],
	['-0', '1'],
	['1.999', '1'],
	['', ''],
	['40', ''],
	['forty', '4.37'],
	['40', 'four'],
	['40', ',5'],
	['40,5', '2'],
	['40', '4,37'],
	['1e39', '1'],
	['1', '1e39'],
	['1e30', '1e30'],
	['25', '7.5'],
];

async function answers({ tab, url }) {
	await tab.goto(url);
	let n = await tab.eval(shown).then((s) => s.answers);
	let top;
	for (const [i, [amount, rate]] of cases.entries()) {
		await fill(tab, 'rate', rate);
		await fill(tab, 'amount', amount);
		if (i % 2)
			await tab.eval(() => document.getElementById('rate').focus());
		await tab.key('Enter');
		const s = await answered(tab, n);
		n = s.answers;
		agrees(s, amount, rate);
		// The Output stays where it is, answer or refusal.
		top ??= s.outputTop;
		check(Math.abs(s.outputTop - top) < 1, `${amount} ${rate}: the Output moved from ${top} to ${s.outputTop} px`);
	}
}

export default [['each case typed and entered, as the console answers it', answers]];
