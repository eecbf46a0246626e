// The portal gun, placement and traversal (placeholder).
#include "game.h"

void ShootPortal(World &, int) {}
void ToggleGunColour(World &) {}
void RemovePortal(World &) {}
void StampPortalFootprints(World &) {}
void OpenPortalCells(World &) {}
void SolidifyPortalCells(World &) {}
void CheckPortalContact(World &) {}
void TraversePortal(World &, int, int) {}
