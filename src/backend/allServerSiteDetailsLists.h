#pragma once

#include "model/ServerSiteDetailsLists.h"

// Every site of the server catalogue as the frontend's records, for the
// disconnected state of an attempt that ended early.
ServerSiteDetailsLists allServerSiteDetailsLists();
