#include "tallies.h"
#include "views.h"

namespace pennovar {
void hhALed2Click(Session&) {}
void hhALed1Click(Session&) {}
void JLAquaIcon2Click(Session&) {}
void JLAquaIcon3Click(Session&, Pause&) {}
void JLAquaIcon4Click(Session&) {}
void JLAquaIcon5Click(Session&) {}
} // namespace pennovar
