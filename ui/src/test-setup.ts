import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Vitest runs without globals, so Testing Library cannot unmount by itself between tests.
afterEach(() => cleanup());

// The suites share two cores with the rest of the build: a first render can take seconds.
configure({ asyncUtilTimeout: 5000 });
