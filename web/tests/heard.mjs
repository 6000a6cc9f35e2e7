// What a user hears, through a screen reader:
//
// | what | when | promise |
// |---|---|---|
// | labels and names | any time | the fields and the Output by real labels; the button "Pay out"; lang "en", title "money" |
// | axe-core (pinned, from npm) | after an answer and after a refusal, light and dark at 1280 px; after the widest answer and a refusal at 360 × 640, 320 px and 320 px with 200% text | finds nothing |
// | the accessibility tree (Chromium: CDP) | after a refusal of the amount | the main landmark, heading level 1, textboxes, button, alert, status; the refused amount invalid, the rate not; live: the alert and the statuses, not the Output |
// | the table in the tree | after an answer, at 1280 px and at 320 px with 200% text, where each row is two lines | its name, column headers and row headers |
import { readFileSync } from 'node:fs';
import { require } from './browsers.mjs';
import { check, eachScheme, press, same, shows, sized } from './harness.mjs';

const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// The roles and names a screen reader reads the page by, from the
// accessibility tree: after a refusal of the amount, so that the alert
// and the field's invalid state are in it.
function tree(nodes) {
	const find = (role, name) => nodes.filter((n) => n.role?.value === role &&
		(name === undefined || n.name?.value === name));
	const prop = (n, p) => n?.properties?.find((q) => q.name === p)?.value?.value;
	for (const [role, name] of [['main'], ['heading', 'money'], ['textbox', 'Amount'],
		['textbox', 'Rate'], ['button', 'Pay out'], ['alert'], ['status']])
		check(find(role, name).length > 0, `accessibility tree: no ${role} ${name ?? ''}`);
	same(prop(find('heading', 'money')[0], 'level'), 1, 'accessibility tree: the heading\'s level');
	same(prop(find('textbox', 'Amount')[0], 'invalid'), 'true', 'accessibility tree: the refused amount');
	same(prop(find('textbox', 'Rate')[0], 'invalid'), 'false', 'accessibility tree: the rate');
	// Live: the alert, the loading status and the answer's summary; not
	// the raw Output.
	for (const n of nodes.filter((q) => ['polite', 'assertive'].includes(prop(q, 'live'))))
		check(['alert', 'status'].includes(n.role.value) && n.name?.value !== 'Output',
		      `accessibility tree: ${n.role.value} ${JSON.stringify(n.name?.value)} is live`);
	const output = find('status', 'Output');
	check(output.length === 1 && !['polite', 'assertive'].includes(prop(output[0], 'live')),
	      `accessibility tree: the Output: ${JSON.stringify(output)}`);
}

// The table, as a screen reader reads it after an answer: its name, its
// column and row headers.
function tableTree(nodes) {
	const names = (role) => nodes.filter((n) => n.role?.value === role).map((n) => n.name?.value);
	same(JSON.stringify(names('table')), JSON.stringify(['Pieces to pay out']), 'accessibility tree: the table');
	same(JSON.stringify(names('columnheader')), JSON.stringify(['Denomination', 'Count']),
	     'accessibility tree: column headers');
	same(JSON.stringify(names('rowheader')), JSON.stringify(['100', '50', '20', '10', '5', '2', 'Remainder']),
	     'accessibility tree: row headers');
}

// What axe-core finds in the page as it stands.
async function axe(tab, what) {
	if (!await tab.eval(() => typeof axe === 'object'))
		await tab.run(axeSource);
	const found = await tab.eval(() => axe.run(document, { resultTypes: ['violations'] })
		.then((r) => r.violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`)));
	check(found.length === 0, `${what}: axe-core: ${found.join('; ')}`);
}

// Real labels, and the names the page is read by.  Each label's control,
// as the browser finds it: reading a control's labels (its NodeList) makes
// WebKitGTK 2.50's page crash in a garbage collection once the next page
// has loaded ("Could not parse script result", then "session deleted
// because of page crash").
async function names({ tab, url }) {
	await tab.goto(url);
	same(await tab.eval(() => ['amount', 'rate', 'output'].map((i) => [...document.querySelectorAll('label')]
		.find((l) => l.control === document.getElementById(i))?.textContent).join()), 'Amount,Rate,Output', 'labels');
	same(await tab.eval(() => document.getElementById('pay').textContent), 'Pay out', 'button');
	same(await tab.eval(() => `${document.documentElement.lang} ${document.title}`), 'en money', 'lang and title');
}

// After an answer and after a refusal, light and dark, at 1280 px.
async function schemes({ tab, url }) {
	await tab.goto(url);
	await eachScheme(tab, async (dark) => {
		for (const [amount, rate] of shows) {
			await press(tab, amount, rate);
			await axe(tab, `${dark ? 'dark' : 'light'}, ${amount} ${rate}`);
			if (tab.axTree && !dark)
				(amount === 'forty' ? tree : tableTree)(await tab.axTree());
		}
	});
}

// At every other size the tests show the page in: where the widest
// answer overflows the Output, and with the table's rows in two lines.
async function sizes(t) {
	const { tab, url } = t;
	await tab.goto(url);
	for (const size of [{ width: 360, height: 640 }, { width: 320 }, { width: 320, text: 200 }]) {
		const name = `${size.width} × ${size.height ?? 900}${size.text ? ` at ${size.text}% text` : ''}`;
		await sized(t, size, async () => {
			for (const [amount, rate] of [['1.30438176e+19', '2.60876352e+19'], ['forty', '4.37']]) {
				await press(tab, amount, rate);
				await axe(tab, `${name}, ${amount} ${rate}`);
				if (tab.axTree && size.text && amount !== 'forty')
					tableTree(await tab.axTree());
			}
		});
	}
}

export default [['labels and names', names], ['light and dark at 1280 px', schemes],
	['360 × 640, 320 px, and 320 px at 200% text', sizes]];
