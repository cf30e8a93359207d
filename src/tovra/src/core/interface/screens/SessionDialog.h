// The dialog in which the user names a TovraCast session and how its server
// is found: automatic discovery or a server address.
#pragma once

#include <string>

namespace Tovra {

// Only while the screens are open. The session name is "@MC" and the typed
// text (the text after "@MC" is shown to edit); OK stays greyed until a name
// and, with the server-address choice, an address are typed. The choice and
// the address come back only on OK. Answers 1 for OK, 0 for Cancel, Escape,
// an empty name or no screen.
int askSessionDialog(std::string& sessionName, const char* body, const char* title, int maxLength,
                     bool& automaticDiscovery, std::string& serverAddress);

} // namespace Tovra
