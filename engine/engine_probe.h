// SPDX-License-Identifier: MIT
// Tests' access to the engine's internal state and operations.
#pragma once

#include "engine/engine_state.h"

namespace oak::db {

class EngineProbe {
 public:
  using State = Engine::State;
  static Engine::State& Of(Engine& engine) { return *engine.state_; }
};

}  // namespace oak::db
