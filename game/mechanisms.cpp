// Floor plates, switches, doors, cubes and dispensers (placeholder).
#include "game.h"

void MechanismsStep(World &) {}
void WeighPlates(World &) {}
void UseAction(World &) {}
