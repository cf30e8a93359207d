// The next span file of an image found without asking anybody.
#pragma once

namespace Tovra {

class SpanFileTarget;

// With "Tovra::IsAutoName" or a multicast session: the span by its own
// name, then on each drive of "Tovra::DriveList" with the rest of its name.
// True when the target has it; otherwise it keeps its first name.
bool findSpanAutomatically(SpanFileTarget& target);

} // namespace Tovra
