/** What every screen receives: the route parts after the screen's own first part. */
export interface ScreenProps {
  parts: string[];
}
