// Body parsers of REGION, PALETTE, VIEW and SKILL blocks: being filled in.
#include "script/bodies.h"

#include "script/lexer.h"

RegionDef* obj_current_region_def = nullptr;

int qsc_parse_region_property() { qsc_discard_rest_of_statement(); return -3; }
int qsc_parse_palette_property() { qsc_discard_rest_of_statement(); return -3; }
int qsc_parse_view_property() { qsc_discard_rest_of_statement(); return -3; }
int qsc_parse_skill_property() { qsc_discard_rest_of_statement(); return -3; }
int qsc_read_action_ref(ScriptAction**) { return -1; }
