/*
 * Gives the abstract store interface its defaulted virtual destructor, out of line.
 */
#include "datastore/welkodatabaseinterface.h"

WelkoDatabaseInterface::~WelkoDatabaseInterface() = default;
