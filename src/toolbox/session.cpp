// The one instance of the session facts.
#include "session.h"

SessionFacts Session;
