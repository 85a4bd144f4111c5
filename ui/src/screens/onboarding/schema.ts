/** Answers of the requests the onboarding wizard makes. */
import * as v from 'valibot';
import { runtimeReady } from '../../core/inference';
import { bool, dict, maybe, maybeText, optBool, optList, optText, text } from '../../core/schema';
import { Project } from '../../core/types';

export const HealthAnswer = v.object({ version: optText });

/** The machine check only counts the connector types. */
export const ConnectorCountAnswer = v.object({ connectors: optList(v.unknown()) });

export const InferenceModel = v.object({
  provider: optText,
  model: optText,
  role: optText,
  configured: optBool(false),
  key_env: optText,
});

export const InferenceAnswer = v.object({
  models: optList(InferenceModel),
  runtime_ready: runtimeReady,
});

export const ProjectAnswer = v.object({ project: Project });
/** A save of one part of the project; the record is used after the repositories step. */
export const SavedProjectAnswer = v.nullish(v.object({ project: maybe(Project) }));

export const RepoCheckAnswer = v.object({
  ok: bool,
  repo: maybeText,
  reason: maybeText,
});

export const RepoEntry = v.object({
  id: text,
  name: optText,
  state: optText,
  description: optText,
});

/** The host's repositories, or why there are none. */
export const RepoListAnswer = v.object({
  resources: optList(RepoEntry),
  error: optText,
});

export const ActivationAnswer = v.object({
  started: optList(v.unknown()),
  skipped: optList(v.object({ connector: text, reason: optText })),
});

export const DiscoveryAnswer = v.object({
  snapshot: v.object({
    nodes: optList(v.object({ id: text, kind: optText, name: optText })),
    edges: optList(v.unknown()),
    view: maybe(v.object({ summary: optText })),
    errors: v.nullish(dict(text)),
  }),
});
