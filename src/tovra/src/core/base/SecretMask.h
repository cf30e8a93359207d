// Masks credentials in text that is written to a file or shown.
#pragma once

#include <string>

namespace Tovra {

// The text with every secret replaced by "*****":
// - the user information (user, password) in front of the host of a URL
//   ("scheme://user:pass@host/..." and "scheme:\\user:pass@host\..."),
// - the value of a switch ("-name=value" or "/name=value") whose name holds
//   "pwd" or "passw" in any case; such a switch without "=" as a whole.
// Everything else is left as it is, the program's own usage texts of
// password switches ("-PWD(=password(10 characters maximum))") too.
std::string maskSecrets(const std::string& text);

// An image name as it may be shown, logged or reported: an http or https
// address (any case) loses its user name and password.
std::string displayImageName(const std::string& name);

} // namespace Tovra
