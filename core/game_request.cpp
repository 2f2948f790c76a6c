/*
 * Storage for one pending request, initially without flags or names.
 */
#include "core/game_request.h"

int32_t vm_request_flags = 0;
char vm_request_name[VM_REQUEST_NAME_SIZE] = "";
Fixed vm_request_number = 0;
char vm_request_name2[VM_REQUEST_NAME_SIZE] = "";
