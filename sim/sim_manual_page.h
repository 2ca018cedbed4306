// SPDX-License-Identifier: MIT
#pragma once

// The manual page quarn2-sim(1), in roff, from the same description and option table as
// --help; the build writes it with quarn2-sim-manual.

#include <QString>

namespace sim {

QString simManualPage();

} // namespace sim
