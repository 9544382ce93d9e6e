// Compiled with the engine's include folder only: the engine knows nothing of the services above it.
#include "services/backend/backend_client.h"
