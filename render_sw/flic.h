// FLIC animations and the full-screen player.
#pragma once

// Once per frame: 0 when no full-screen animation plays, 1 while one plays.
int flic_play_tick();
