// SPDX-License-Identifier: MIT
// Brimlink's own code over the simulated instrument's USB port, inside the
// calling process: the five exports forward to the stack attached last.
// For tests that link the Brimlink algorithms in place of the shared library.
#pragma once

#include <memory>

namespace kelvra::sim {

class InstrumentModel;

/// Builds a fresh port, driver, device object and export layer over `model`
/// and makes the five exports use it. Replaces any stack attached before.
/// @param model the instrument the port serves (shared ownership).
void attachInProcessUsb(std::shared_ptr<InstrumentModel> model);

/// Destroys the attached stack. The exports must not be called until the
/// next attachInProcessUsb.
void detachInProcessUsb();

} // namespace kelvra::sim
