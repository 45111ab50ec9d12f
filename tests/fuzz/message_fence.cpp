// ms::FenceMessage::deserialize, and the round trip of what it reads.
#include "FuzzSupport.h"
#include "exchange/Message.h"

MF_FUZZ_TARGET
{
    fuzz::fuzzMessage<ms::FenceMessage>(data, size);
    return 0;
}
