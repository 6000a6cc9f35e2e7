// The manual's DIAGNOSTICS, read from the source tree and run against the
// program, so that it cannot drift from it: each input an item shows, or
// names in words, gives the item's message, and each message the table of
// cases expects is in the list.

#include "cases.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Input {
	std::string input;
	Stdin in = Stdin::pipe;
	Stdout to = Stdout::pipe;
};

// The inputs of what the manual gives in words, by a phrase of those
// words: an item without inputs of its own takes the one entry whose phrase
// its words hold.  Where an entry has an input for each of an item's
// messages, they are paired in order (the amount's, then the rate's).
const struct {
	const char *phrase;
	std::vector<Input> inputs;
} described[] = {
	// The end of the input, or blanks alone, is no amount.
	{"only white space", {{""}, {" \t\n"}}},
	// A read that fails, before the amount and before the rate: never
	// taken as the end of the input.
	{"cannot be read", {{"", Stdin::held}, {"40 ", Stdin::held}}},
	// A write that fails at the flush.
	{"cannot be written", {{"40 4.37\n", Stdin::pipe, Stdout::full}}},
};

// An item of the list: the inputs it shows, or none where it says them in
// words, and its messages.  A message that ends in ": " ends in the
// system's reason.
struct Row {
	std::string words;
	std::vector<std::string> inputs, messages;
};

std::string read(const char *name)
{
	std::ifstream f(std::string(MONEY_SOURCE_DIR "/") + name);
	std::ostringstream s;
	s << f.rdbuf();
	if (!f)
		ADD_FAILURE() << "cannot read " << name;
	return s.str();
}

std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> v;
	std::istringstream s(text);
	for (std::string l; std::getline(s, l);)
		v.push_back(l);
	return v;
}

// The manual's DIAGNOSTICS list: each group of .It lines, its messages,
// with the text after them as its words.  An item's last word "reason"
// stands for the system's.  Each .Ql line of an item's text is an input
// it shows (a part of one is quoted otherwise, with .Sq).
std::vector<Row> manual()
{
	std::vector<Row> rows;
	bool section = false, list = false;
	for (std::string l : lines(read("money.1"))) {
		if (l.rfind(".Sh ", 0) == 0)
			section = l == ".Sh DIAGNOSTICS";
		if (!section)
			continue;
		for (size_t at; (at = l.find("\\-")) != std::string::npos;)
			l.replace(at, 2, "-");
		for (size_t at; (at = l.find("\\&")) != std::string::npos;)
			l.erase(at, 2);
		if (l.rfind(".Bl -diag", 0) == 0) {
			list = true;
		} else if (l == ".El") {
			break;
		} else if (!list || (rows.empty() && l.rfind(".It ", 0) != 0) || l == ".br") {
			continue;
		} else if (l.rfind(".It ", 0) == 0) {
			if (rows.empty() || !rows.back().words.empty())
				rows.emplace_back();
			std::string m = l.substr(4);
			if (m.size() > 8 && m.compare(m.size() - 8, 8, ": reason") == 0)
				m.erase(m.size() - 6);
			rows.back().messages.push_back(m);
		} else {
			// Words, the macros' names left out; a .Ql's argument
			// ends before a closing punctuation mark of its own.
			const bool input = l.rfind(".Ql ", 0) == 0;
			if (!l.empty() && l[0] == '.')
				l.erase(0, l.find(' ') == std::string::npos ? l.size() : l.find(' ') + 1);
			if (input) {
				std::string i = l;
				if (i.size() > 2 && i[i.size() - 2] == ' ' &&
				    std::string(".,:;)").find(i.back()) != std::string::npos)
					i.erase(i.size() - 2);
				rows.back().inputs.push_back(i);
			}
			rows.back().words += (rows.back().words.empty() ? "" : " ") + l;
		}
	}
	return rows;
}

// An input as C writes it, for messages.
std::string shown(const std::string &s)
{
	std::string v;
	for (char c : s)
		v += c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
	return v;
}

bool has_reason(const std::string &m)
{
	return m.size() > 2 && m.compare(m.size() - 2, 2, ": ") == 0;
}

// Runs each input of a row and checks that it gives its message.
void check(const char *doc, const Row &row)
{
	SCOPED_TRACE(std::string(doc) + ": " + row.words);
	std::vector<Input> inputs;
	for (const std::string &i : row.inputs)
		inputs.push_back({i + "\n"});
	if (inputs.empty()) {
		int found = 0;
		for (const auto &d : described)
			if (row.words.find(d.phrase) != std::string::npos) {
				inputs = d.inputs;
				found++;
			}
		if (found != 1) {
			ADD_FAILURE() << found << " inputs for these words, want 1";
			return;
		}
	}
	if (row.messages.empty() ||
	    (row.messages.size() != 1 && row.messages.size() != inputs.size())) {
		ADD_FAILURE() << row.messages.size() << " messages for " << inputs.size() << " inputs";
		return;
	}
	for (size_t i = 0; i < inputs.size(); i++) {
		const Input &in = inputs[i];
		const std::string &m = row.messages[row.messages.size() == 1 ? 0 : i];
		SCOPED_TRACE("input \"" + shown(in.input) + "\", message '" + m + "'");
#ifdef MONEY_WINDOWS
		if (in.in == Stdin::held) {
			std::cout << "skipped, as wine waits on a non-blocking pipe: " << m << "\n";
			continue;
		}
#endif
		const Result r = run(in.input, in.in, in.to);
		ASSERT_FALSE(r.timed_out) << "still running";
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		if (!has_reason(m)) {
			EXPECT_EQ(r.err, text(m + "\n"));
			continue;
		}
		// The message, a reason of one line, the line end.
		const std::string end = text("\n");
		const bool ok = r.err.size() > m.size() + end.size() &&
				r.err.compare(0, m.size(), m) == 0 &&
				r.err.compare(r.err.size() - end.size(), end.size(), end) == 0 &&
				r.err.find('\n') == r.err.size() - 1;
		EXPECT_TRUE(ok) << "got '" << r.err << "'";
	}
}

// Whether a row shows the message, up to its reason.
bool shows(const std::vector<Row> &rows, const std::string &message)
{
	for (const Row &row : rows)
		for (const std::string &m : row.messages)
			if (m == message || (has_reason(m) && message.compare(0, m.size(), m) == 0))
				return true;
	return false;
}

TEST(Manual, Diagnostics)
{
	const std::vector<Row> rows = manual();
	ASSERT_FALSE(rows.empty()) << "money.1: no .Bl -diag list in DIAGNOSTICS";
	for (const Row &row : rows)
		check("money.1", row);
}

TEST(Documents, EveryMessage)
{
	const std::vector<Row> rows = manual();
	for (const std::string &m : messages())
		EXPECT_TRUE(shows(rows, m)) << "not in the manual's DIAGNOSTICS: " << m;
}

} // namespace
