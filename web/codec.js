// The module as text in the document, and its checksum: written by
// build.mjs, read back by the page (money.js) before it is compiled.
//
// The text is ASCII alone, so that every charset a host may name for the
// document (UTF-8, windows-1252 for iso-8859-1, windows-1251, Shift_JIS, or
// none) reads it alike.  A byte from 0x01 to 0x7f is its own character, but
// for those the HTML parser or a decoder would change: NUL, which the
// parser replaces; CR, which it turns into LF; '<', which could end the
// element; SO, SI and ESC, ISO-2022-JP's shifts; and the three escapes.
// Each of those, and each byte from 0x80 up, is an escape followed by a
// character from '?' to '~': about as compact compressed as UTF-8, and a
// sixth larger raw.
const moved = [0x00, 0x0d, 0x0e, 0x0f, 0x1b, 0x3c, 0x7b, 0x7c, 0x7d];
const high = 0x7b, higher = 0x7c, other = 0x7d, first = 0x3f;

export function encode(bytes) {
	let text = '';
	for (const b of bytes) {
		const m = moved.indexOf(b);
		text += m >= 0 ? String.fromCharCode(other, first + m) :
			b >= 0xc0 ? String.fromCharCode(higher, first + b - 0xc0) :
			b >= 0x80 ? String.fromCharCode(high, first + b - 0x80) : String.fromCharCode(b);
	}
	return text;
}

// What each character below 0x80 stands for in the text: its own byte,
// an escape (256 and up: which of high, higher, other), or nothing (-1),
// looked up once for each character, as the page decodes 30 KB of them
// before its first answer.
const escapes = [high, higher, other];
const meaning = Int16Array.from({ length: 0x80 }, (_, c) =>
	escapes.includes(c) ? 256 + escapes.indexOf(c) : moved.includes(c) ? -1 : c);

// The bytes of text, or null where it holds what encode() never writes.
export function decode(text) {
	const bytes = new Uint8Array(text.length);
	let n = 0;
	for (let i = 0; i < text.length; i++) {
		const c = text.charCodeAt(i);
		const m = c < 0x80 ? meaning[c] : -1;
		if (m < 0)
			return null;
		if (m < 256) {
			bytes[n++] = m;
			continue;
		}
		const d = text.charCodeAt(++i) - first;
		if (!(d >= 0 && d < (m === 258 ? moved.length : 0x40)))
			return null;
		bytes[n++] = m === 258 ? moved[d] : (m === 256 ? 0x80 : 0xc0) + d;
	}
	return bytes.subarray(0, n);
}

// CRC-32 (ISO 3309, as zlib's), in hexadecimal: the damage to catch is a
// host's that transcodes or rewrites the document, which any change of a
// byte shows, and it needs nothing of the browser (crypto.subtle is only
// there in a secure context, which a till's own address on a local network
// is not).  A byte at a time, by a table of what each byte does to the
// remainder: eight times fewer steps than a bit at a time.
const table = Int32Array.from({ length: 256 }, (_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++)
		c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
	return c;
});
export function crc32(bytes) {
	let c = ~0;
	for (let i = 0; i < bytes.length; i++)
		c = table[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
	return (~c >>> 0).toString(16).padStart(8, '0');
}
