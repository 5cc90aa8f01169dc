// The processor feature the matrix multiply dispatches on: the SSE bit (25) of the feature word.
#pragma once

// Whether the processor has SSE, as the feature word reports it.
bool Common_ProcessorHasSse();
