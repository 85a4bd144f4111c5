import * as v from 'valibot';
import { describe, expect, it } from 'vitest';
import { InferenceAnswer as OnboardingInference } from '../screens/onboarding/schema';
import { InferenceAnswer as SettingsInference } from '../screens/settings/schema';
import { RUNTIME_READY_DEFAULT } from './inference';

describe('runtime_ready', () => {
  it.each([
    ['settings', SettingsInference],
    ['onboarding', OnboardingInference],
  ] as const)('%s reads an answer that does not say as not ready', (_screen, schema) => {
    expect(RUNTIME_READY_DEFAULT).toBe(false);
    for (const body of [{ models: [] }, { models: [], runtime_ready: null }]) {
      expect(v.parse(schema, body).runtime_ready).toBe(false);
    }
    expect(v.parse(schema, { models: [], runtime_ready: true }).runtime_ready).toBe(true);
  });
});
