// ms::SetMessage::deserialize, and the round trip of what it reads.
#include "FuzzSupport.h"
#include "exchange/SetMessage.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzMessage<ms::SetMessage>(data, size);
    return 0;
}
