// What the table of cases knows, for the tests of the documents.
#pragma once

#include <string>
#include <vector>

// Every message the table expects on standard error, without its line end.
std::vector<std::string> messages();
