#include "TracerResponseReference.hpp"
#include "TracerResponseScenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The responses the tracer writes stay those it wrote before its speed-ups:
// every kept sample within 1e-6 of the response's peak, and the same finished
// time at every microphone.
TEST(TracerResponse, StaysAsRecordedWithinAMillionthOfThePeak)
{
    for (int n = 0; n < tracerscenes::sceneCount; ++n)
    {
        SCOPED_TRACE(n);
        const std::unique_ptr<TracerRoom> t = tracerscenes::traceScene(n);
        for (size_t m = 0; m < 3; ++m)
        {
            SCOPED_TRACE(m);
            EXPECT_NEAR(t->slot(m).computedSeconds, referenceComputed[n][m], 1e-6f);
            const float* reference = referenceSamples[n][m];
            const size_t kept = tracerscenes::keptSamples / tracerscenes::stride;
            float peak = 0.0f;
            for (size_t i = 0; i < kept; ++i)
                peak = std::max(peak, std::fabs(reference[i]));
            ASSERT_GT(peak, 0.0f);
            const std::vector<float>& response = t->response(m);
            size_t differing = 0;
            for (size_t i = 0; i < kept; ++i)
            {
                if (!(std::fabs(response[i * tracerscenes::stride] - reference[i]) <= 1e-6f * peak))
                    ++differing;
            }
            EXPECT_EQ(differing, 0u);
            // Nothing lands beyond the kept part in these short traces.
            EXPECT_TRUE(std::all_of(response.begin() + tracerscenes::keptSamples, response.end(),
                                    [](float v) { return v == 0.0f; }));
        }
    }
}
