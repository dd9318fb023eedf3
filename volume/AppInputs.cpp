#include "volume/AppInputs.h"

AppInputs ReadAppInputs()
{
    return AppInputs{};
}
