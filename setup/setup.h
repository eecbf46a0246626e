// Step-time calibration.
#pragma once

[[noreturn]] void SetupMain();
