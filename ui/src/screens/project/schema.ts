/** Answers of the project's scope and interview requests. */
import * as v from 'valibot';
import { list, optList, optText, text } from '../../core/schema';

export const ScopeRecord = v.object({
  criticality: optText,
  in_scope: optList(text),
  out_of_scope: optList(text),
  slo_notes: optText,
  change_windows: optText,
  known_noise: optText,
});
export type ScopeRecord = v.InferOutput<typeof ScopeRecord>;

/** GET /api/projects/<p>/scope: null when the project has none. */
export const ScopeAnswer = v.object({ scope: v.nullish(ScopeRecord, null) });

/** The code map, read only for whether a repository is still being scanned. */
export const CodemapStatusAnswer = v.object({
  repos: optList(v.object({ status: optText })),
});

export const ScopeOption = v.object({ label: text, entities: optList(text) });

export const ScopeQuestion = v.object({
  id: text,
  kind: optText,
  text: text,
  why: optText,
  options: optList(ScopeOption),
});
export type ScopeQuestion = v.InferOutput<typeof ScopeQuestion>;

/** POST /api/projects/<p>/scope/questions. */
export const QuestionsAnswer = v.object({
  status: optText,
  reason: optText,
  questions: v.nullish(list(ScopeQuestion)),
});
